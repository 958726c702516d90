// Short tasks that one request fans out and waits for (counts per bucket, sheets of an export),
// run on one shared set of threads so that the number running at once stays bounded however
// many requests fan out together. The caller runs tasks of its own batch while it waits, so a
// batch finishes even when every shared thread is busy. Safe to use from any thread.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <condition_variable>
#include <deque>
#include <string>
#include <thread>
#include <vector>

namespace plindor::tasks {

class FanOut {
 public:
  // `name` is what the threads show (15 bytes at most).
  FanOut(unsigned threads, std::string name);
  ~FanOut();  // finishes what is queued, then ends the threads
  FanOut(const FanOut&) = delete;
  FanOut& operator=(const FanOut&) = delete;

  // Runs every task and returns when all of them have finished. A task must not throw.
  void RunAll(std::vector<std::function<void()>> tasks);

 private:
  struct Batch;
  void Work(const std::string& name);
  static bool RunNext(Batch& batch);

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::shared_ptr<Batch>> queue_;  // batches with tasks not yet started
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

// The executor of the report fan-outs, sized below the database pools so that fanned-out reads
// leave connections for the other requests.
FanOut& Shared();

}  // namespace plindor::tasks
