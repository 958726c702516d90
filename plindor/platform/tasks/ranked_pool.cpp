/*
 * Runs jobs on a fixed set of threads from a map keyed by rank and arrival, so the next job is
 * first and the one to give way is last. Run keeps its Job on the caller's stack and sleeps on
 * done_ until its state says ran or refused; Post allocates one, deleted by whoever runs or
 * refuses it. mutex_ guards queue, states and counters, and is released while work or a refusal
 * callback runs.
 */
#include "plindor/platform/tasks/ranked_pool.hpp"

#include "plindor/platform/tasks/thread_name.hpp"

#include <vector>

namespace plindor::tasks {

struct RankedPool::Job {
  std::function<void()> work;
  std::function<void()> refused;  // of a posted job, which the pool owns
  bool posted = false;
  std::optional<std::chrono::steady_clock::time_point> deadline;  // of a posted job
  enum class State { kQueued, kRunning, kRan, kRefused } state = State::kQueued;
};

namespace {
thread_local const RankedPool* t_pool = nullptr;  // the pool whose thread this is
}  // namespace

RankedPool::RankedPool(unsigned threads, std::size_t queue_bound, const char* name) : queue_bound_(queue_bound) {
  // With no thread, a caller in Run would wait forever.
  if (threads == 0) threads = 1;
  threads_.reserve(threads);
  for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([this, name] { Work(name); });
}

RankedPool::~RankedPool() {
  std::vector<Job*> left;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    for (auto& [place, job] : queue_) left.push_back(job);
    queue_.clear();
  }
  // Done after the lock is released, since Refuse takes mutex_ itself for a job of Run.
  for (Job* job : left) Refuse(job);
  wake_.notify_all();
  done_.notify_all();
  for (auto& t : threads_) t.join();
}

// Under the lock.
RankedPool::Job* RankedPool::MakeRoomFor(std::uint64_t rank) {
  if (queue_.empty()) return nullptr;  // a bound of 0 queues nothing
  auto worst = std::prev(queue_.end());
  // With ranks 1, 5, 5 queued, a job of rank 3 pushes out the later 5; another of rank 5 gets
  // null.
  if (worst->first.first <= rank) return nullptr;
  Job* out = worst->second;
  queue_.erase(worst);
  return out;
}

// Outside the lock: a posted job's refusal runs the caller's code.
void RankedPool::Refuse(Job* job) {
  if (!job->posted) {
    {
      std::lock_guard lock(mutex_);
      // Once this is visible Run may return and its Job is gone, so job is not touched afterwards.
      job->state = Job::State::kRefused;
    }
    done_.notify_all();
    return;
  }
  if (job->refused) job->refused();
  delete job;
}

std::vector<RankedPool::Job*> RankedPool::TakeExpired() {
  std::vector<Job*> out;
  const auto now = std::chrono::steady_clock::now();
  // Scans the whole queue, as it is ordered by rank and not by deadline.
  for (auto it = queue_.begin(); it != queue_.end();) {
    if (it->second->deadline && *it->second->deadline <= now) {
      out.push_back(it->second);
      it = queue_.erase(it);
    } else {
      ++it;
    }
  }
  return out;
}

bool RankedPool::Run(std::uint64_t rank, std::function<void()> work) {
  Job job{std::move(work)};
  std::unique_lock lock(mutex_);
  if (stopping_) return false;
  // A loop, because the lock is let go while a posted job is refused and others may fill the place
  // meanwhile.
  while (queue_.size() >= queue_bound_) {
    Job* out = MakeRoomFor(rank);
    if (!out) return false;
    if (out->posted) {
      lock.unlock();
      Refuse(out);
      lock.lock();
      if (stopping_) return false;
    } else {
      // Set directly: Refuse would lock mutex_ a second time.
      out->state = Job::State::kRefused;
      done_.notify_all();
    }
  }
  // The arrival number keeps keys distinct, so equal ranks never collide and run in order of
  // arrival.
  queue_.emplace(Place{rank, arrivals_++}, &job);
  wake_.notify_one();
  done_.wait(lock, [&] { return job.state == Job::State::kRan || job.state == Job::State::kRefused; });
  return job.state == Job::State::kRan;
}

void RankedPool::Post(std::uint64_t rank, std::function<void()> work, std::function<void()> refused,
                      std::optional<std::chrono::steady_clock::time_point> deadline) {
  auto* job = new Job{std::move(work), std::move(refused), true, deadline};
  Job* out = nullptr;
  std::vector<Job*> expired;
  {
    std::lock_guard lock(mutex_);
    // Expired jobs leave first, which may make room without pushing out a live one.
    if (!stopping_) expired = TakeExpired();
    if (!stopping_ && queue_.size() >= queue_bound_) out = MakeRoomFor(rank);
    if (stopping_ || (queue_.size() >= queue_bound_ && !out)) {
      out = job;  // left out itself
      job = nullptr;
    } else {
      queue_.emplace(Place{rank, arrivals_++}, job);
    }
  }
  // The pointer is tested but not followed: a worker may already have run and deleted the job.
  if (job) wake_.notify_one();
  for (Job* late : expired) Refuse(late);
  if (out) Refuse(out);
}

// A job calling Run on its own pool would hold a thread while waiting for another, forever if
// there is just one.
bool RankedPool::OnPoolThread() const { return t_pool == this; }

std::uint64_t RankedPool::Ran() const {
  std::lock_guard lock(mutex_);
  return ran_;
}

std::size_t RankedPool::Queued() const {
  std::lock_guard lock(mutex_);
  return queue_.size();
}

void RankedPool::Work(const char* name) {
  NameThisThread(name);
  t_pool = this;
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
    // Reached only when stopping, after which Run and Post queue nothing more.
    if (queue_.empty()) return;
    if (std::vector<Job*> expired = TakeExpired(); !expired.empty()) {
      lock.unlock();
      for (Job* late : expired) Refuse(late);
      lock.lock();
      continue;
    }
    Job* job = queue_.begin()->second;
    // Copied because a posted job is deleted before the flag is last read.
    const bool job_was_posted = job->posted;
    queue_.erase(queue_.begin());
    job->state = Job::State::kRunning;
    lock.unlock();
    job->work();
    if (job_was_posted) delete job;
    lock.lock();
    if (!job_was_posted) job->state = Job::State::kRan;
    ++ran_;
    done_.notify_all();
  }
}

}  // namespace plindor::tasks
