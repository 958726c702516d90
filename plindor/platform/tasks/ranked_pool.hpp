// A few threads of their own for costly work that a request waits on (password hashes), so that
// however many requests bring such work, the rest of the process keeps its processors. The queue
// is bounded and ordered by rank, lower first, then by arrival. When the queue is full a job of a
// strictly better rank takes the place of the newest job of the worst rank queued (the one that
// would wait longest), and the job left out is refused at once rather than waited for; a job no
// better than the worst queued is refused itself, so that a flood of one rank never pushes out a
// job that came before it. A posted job may carry a deadline: still queued past it, it is refused
// as soon as a thread comes free or another job comes, never run late. Safe to use from any thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace plindor::tasks {

class RankedPool {
 public:
  // `name` (at most 15 bytes) names the threads, so a profile tells them apart.
  RankedPool(unsigned threads, std::size_t queue_bound, const char* name = "ranked-pool");
  ~RankedPool();  // refuses what is still queued, lets the running jobs finish
  RankedPool(const RankedPool&) = delete;
  RankedPool& operator=(const RankedPool&) = delete;

  // Runs `job` on one of the pool's threads and returns once it has run: true. False when the
  // queue was full of ranks as good or better, or the job lost its place to a newer one of a
  // better rank: the job never runs then.
  // A job must not throw.
  bool Run(std::uint64_t rank, std::function<void()> job);

  // The same without waiting: `job` runs on one of the pool's threads, or `refused` runs instead,
  // at once on this thread or on the thread whose job took its place or found it past `deadline`
  // (when given) in the queue. Neither may throw.
  void Post(std::uint64_t rank, std::function<void()> job, std::function<void()> refused,
            std::optional<std::chrono::steady_clock::time_point> deadline = std::nullopt);

  // The calling thread is one of this pool's (a job may then do the pool's work itself).
  bool OnPoolThread() const;

  // Jobs run to their end since the pool began, and jobs waiting for a thread now.
  std::uint64_t Ran() const;
  std::size_t Queued() const;

 private:
  struct Job;
  // The job left out for one of `rank` when the queue is full, taken out of the queue: null when
  // nothing may leave (the queue is then too full for it).
  Job* MakeRoomFor(std::uint64_t rank);
  void Refuse(Job* job);
  // The queued jobs past their deadline, taken out of the queue. Under the lock.
  std::vector<Job*> TakeExpired();
  using Place = std::pair<std::uint64_t, std::uint64_t>;  // rank, arrival
  void Work(const char* name);

  const std::size_t queue_bound_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;  // workers: a job queued, or the stop
  std::condition_variable done_;  // callers: a job run or refused
  std::map<Place, Job*> queue_;
  std::uint64_t arrivals_ = 0;
  std::uint64_t ran_ = 0;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace plindor::tasks
