// Identical expensive reads asked for at the same time share one run: a caller whose key is
// already being read waits for that run and gets its value instead of starting another. Nothing
// is kept once a run ends, so a value is never older than the run that made it.
// Safe to use from any thread; an exception of `read` reaches every caller that shared the run.
#pragma once

#include "plindor/platform/tasks/blocking.hpp"
#include "plindor/platform/tasks/wait_class.hpp"

#include <chrono>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

namespace plindor::tasks {

template <class V>
class Coalesce {
 public:
  V Get(const std::string& key, const std::function<V()>& read) {
    std::unique_lock lock(mutex_);
    auto [it, first] = running_.try_emplace(key);
    if (!first) {
      std::shared_ptr<Run> run = it->second;
      ++run->waiting;
      BeforeBlocking();
      done_.wait(lock, [&] { return run->finished; });
      if (run->failure) std::rethrow_exception(run->failure);
      return *run->value;
    }
    auto run = it->second = std::make_shared<Run>();
    lock.unlock();
    try {
      // Any chain may join the run, the lightest too: it waits for a pool's place as that one would.
      WaitWeightScope joined_by_any(std::chrono::nanoseconds(0));
      run->value = std::make_shared<const V>(read());
    } catch (...) {
      run->failure = std::current_exception();
    }
    lock.lock();
    run->finished = true;
    running_.erase(key);
    lock.unlock();
    done_.notify_all();
    if (run->failure) std::rethrow_exception(run->failure);
    return *run->value;
  }

  // How many callers wait for the running read of `key` besides the one running it.
  std::size_t Waiting(const std::string& key) {
    std::lock_guard lock(mutex_);
    auto it = running_.find(key);
    return it == running_.end() ? 0 : it->second->waiting;
  }

 private:
  struct Run {
    bool finished = false;
    std::size_t waiting = 0;
    std::shared_ptr<const V> value;
    std::exception_ptr failure;
  };

  std::mutex mutex_;
  std::condition_variable done_;
  std::unordered_map<std::string, std::shared_ptr<Run>> running_;
};

}  // namespace plindor::tasks
