#include "plindor/platform/tasks/fan_out.hpp"

#include "plindor/platform/tasks/blocking.hpp"
#include "plindor/platform/tasks/thread_name.hpp"

#include <atomic>

namespace plindor::tasks {

struct FanOut::Batch {
  std::vector<std::function<void()>> tasks;
  std::atomic<std::size_t> next{0};
  std::mutex mutex;
  std::condition_variable done_cv;
  std::size_t done = 0;
};

FanOut::FanOut(unsigned threads, std::string name) {
  if (threads == 0) threads = 1;
  threads_.reserve(threads);
  for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([this, name] { Work(name); });
}

FanOut::~FanOut() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (auto& t : threads_) t.join();
}

// Takes the batch's next task, runs it and counts it done; false when none was left.
bool FanOut::RunNext(Batch& batch) {
  std::size_t i = batch.next.fetch_add(1);
  if (i >= batch.tasks.size()) return false;
  batch.tasks[i]();
  std::lock_guard lock(batch.mutex);
  if (++batch.done == batch.tasks.size()) batch.done_cv.notify_all();
  return true;
}

void FanOut::RunAll(std::vector<std::function<void()>> tasks) {
  if (tasks.empty()) return;
  if (tasks.size() == 1) {
    tasks.front()();
    return;
  }
  BeforeBlocking();
  auto batch = std::make_shared<Batch>();
  batch->tasks = std::move(tasks);
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(batch);
  }
  // One wake-up per task at most: the shared threads pick the batch up as they come free.
  for (std::size_t i = 1; i < batch->tasks.size() && i <= threads_.size(); ++i) wake_.notify_one();
  while (RunNext(*batch)) {
  }
  std::unique_lock lock(batch->mutex);
  batch->done_cv.wait(lock, [&] { return batch->done == batch->tasks.size(); });
}

void FanOut::Work(const std::string& name) {
  NameThisThread(name);
  for (;;) {
    std::shared_ptr<Batch> batch;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
      if (queue_.empty()) return;
      batch = queue_.front();
      // A batch whose tasks have all been taken leaves the queue; the others stay for more threads.
      if (batch->next.load() + 1 >= batch->tasks.size()) queue_.pop_front();
    }
    RunNext(*batch);
  }
}

FanOut& Shared() {
  static auto* shared = new FanOut(16, "fan-out");  // never destroyed: requests may still fan out at exit
  return *shared;
}

}  // namespace plindor::tasks
