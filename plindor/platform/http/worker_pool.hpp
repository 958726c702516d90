// The threads that run handler chains: a fixed number, named after their owner, tasks taken in
// order of arrival. A worker out of work sleeps without spinning, so an idle pool costs the
// machine nothing; a post wakes a sleeper only when no worker is awake to take it. Post is safe
// from any thread.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace plindor::http {

class WorkerPool {
 public:
  // `name` is what the threads show (15 bytes at most); the default is the engine's.
  explicit WorkerPool(unsigned threads, std::string name = "http-worker");
  ~WorkerPool();  // runs what is queued, then ends the threads
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  void Post(std::function<void()> task);

 private:
  struct Queue;
  void Work(const std::string& name);
  bool RunOne();

  // Wake-ups for sleeping workers, counted. A futex of our own: the standard semaphore spins
  // with sched_yield before it sleeps, which costs a worker going to sleep several system calls.
  class Wakeups {
   public:
    void Release(int n = 1);
    void Acquire();

   private:
    std::atomic<int> count_{0};
  };

  std::unique_ptr<Queue> queue_;
  Wakeups wake_;
  std::atomic<int> sleepers_{0};
  std::atomic<bool> stopping_{false};
  std::vector<std::thread> threads_;
};

}  // namespace plindor::http
