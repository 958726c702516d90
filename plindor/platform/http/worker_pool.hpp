// The threads that run handler chains: a fixed number, tasks taken in order of arrival. After a
// task a worker looks for the next one for a moment before it sleeps (only a few do so at once),
// yielding the processor meanwhile, so under load a hand-off costs neither a lock nor a wake-up.
// Post is safe from any thread.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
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
  std::atomic<unsigned> spinners_{0};
  std::atomic<bool> stopping_{false};
  const unsigned max_spinners_;
  const std::chrono::microseconds spin_;
  std::vector<std::thread> threads_;
};

}  // namespace plindor::http
