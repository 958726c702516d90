#include "plindor/platform/tasks/ranked_pool.hpp"

#include "plindor/platform/tasks/thread_name.hpp"

#include <limits>

namespace plindor::tasks {

struct RankedPool::Job {
  std::function<void()> work;
  enum class State { kQueued, kRunning, kRan, kRefused } state = State::kQueued;
};

RankedPool::RankedPool(unsigned threads, std::size_t queue_bound, const char* name) : queue_bound_(queue_bound) {
  if (threads == 0) threads = 1;
  threads_.reserve(threads);
  for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([this, name] { Work(name); });
}

RankedPool::~RankedPool() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    for (auto& [place, job] : queue_) job->state = Job::State::kRefused;
    queue_.clear();
  }
  wake_.notify_all();
  done_.notify_all();
  for (auto& t : threads_) t.join();
}

bool RankedPool::Run(std::uint64_t rank, std::function<void()> work) {
  Job job{std::move(work)};
  std::unique_lock lock(mutex_);
  if (stopping_) return false;
  if (queue_.size() >= queue_bound_) {
    if (queue_.empty()) return false;  // a bound of 0 queues nothing
    auto worst = std::prev(queue_.end());
    if (worst->first.first < rank) return false;
    worst->second->state = Job::State::kRefused;
    queue_.erase(worst);
    done_.notify_all();
  }
  queue_.emplace(Place{rank, std::numeric_limits<std::uint64_t>::max() - arrivals_++}, &job);
  wake_.notify_one();
  done_.wait(lock, [&] { return job.state == Job::State::kRan || job.state == Job::State::kRefused; });
  return job.state == Job::State::kRan;
}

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
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
    if (queue_.empty()) return;
    Job* job = queue_.begin()->second;
    queue_.erase(queue_.begin());
    job->state = Job::State::kRunning;
    lock.unlock();
    job->work();
    lock.lock();
    job->state = Job::State::kRan;
    ++ran_;
    done_.notify_all();
  }
}

}  // namespace plindor::tasks
