// The threads that run handler chains: a fixed number, tasks taken in order of arrival. After a
// task a worker looks for the next one for a moment before it sleeps (only a few do so at once),
// so under load a hand-off costs neither a lock nor a wake-up. Post is safe from any thread.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <semaphore>
#include <thread>
#include <vector>

namespace plindor::http {

class WorkerPool {
 public:
  WorkerPool(unsigned threads, unsigned max_spinners, std::chrono::microseconds spin = std::chrono::microseconds(50));
  ~WorkerPool();  // runs what is queued, then ends the threads
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  void Post(std::function<void()> task);

 private:
  struct Queue;
  void Work();
  bool RunOne();
  bool SpinForWork();

  std::unique_ptr<Queue> queue_;
  std::counting_semaphore<> wake_{0};
  std::atomic<int> sleepers_{0};
  std::atomic<unsigned> spinners_{0};
  std::atomic<bool> stopping_{false};
  const unsigned max_spinners_;
  const std::chrono::microseconds spin_;
  std::vector<std::thread> threads_;
};

}  // namespace plindor::http
