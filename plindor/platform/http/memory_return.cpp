#include "plindor/platform/http/memory_return.hpp"

#include <malloc.h>
#include <pthread.h>

namespace plindor::http {

MemoryReturn::MemoryReturn(std::chrono::milliseconds pause) : pause_(pause), thread_([this] { Run(); }) {}

MemoryReturn::~MemoryReturn() {
  {
    std::lock_guard lock(mu_);
    stop_ = true;
  }
  cv_.notify_one();
  thread_.join();
}

void MemoryReturn::Ask() {
  if (asked_.exchange(true, std::memory_order_acq_rel)) return;
  // Under the lock: the thread may be between its look at the flag and its wait.
  std::lock_guard lock(mu_);
  cv_.notify_one();
}

void MemoryReturn::Run() {
  ::pthread_setname_np(::pthread_self(), "mem-return");
  std::unique_lock lock(mu_);
  int left = 0;  // trims still owed to the last ask
  for (;;) {
    if (left == 0) cv_.wait(lock, [&] { return stop_ || asked_.load(std::memory_order_acquire); });
    if (stop_) return;
    if (asked_.exchange(false, std::memory_order_acq_rel)) left = kTrimsPerAsk;
    --left;
    lock.unlock();
    ::malloc_trim(0);
    trims_.fetch_add(1);
    lock.lock();
    // What is freed meanwhile waits for the next trim, a pause from now.
    if (cv_.wait_for(lock, pause_, [&] { return stop_; })) return;
  }
}

}  // namespace plindor::http
