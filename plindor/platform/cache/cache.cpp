/*
 * Stores each value with the instant it expires at, and reads compare that instant with the clock,
 * so an entry is hidden on time even before it is removed. One mutex guards the map and the stop
 * flag. The optional cleaner thread sweeps until the destructor sets the flag, wakes it and joins
 * it.
 */
#include "plindor/platform/cache/cache.hpp"

#include "plindor/platform/tasks/thread_name.hpp"

namespace plindor::cache {

Cache::Cache(Duration default_ttl, Duration cleanup_interval, std::function<Clock::time_point()> now)
    : default_ttl_(default_ttl), now_(std::move(now)) {
  if (cleanup_interval > Duration::zero())
    cleaner_ = std::thread([this, cleanup_interval] {
      tasks::NameThisThread("cache-clean");
      CleanLoop(cleanup_interval);
    });
}

Cache::~Cache() {
  {
    // Set under the mutex, so the cleaner cannot test the flag, miss the notification and then
    // sleep a whole interval.
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  stop_cv_.notify_all();
  if (cleaner_.joinable()) cleaner_.join();
}

void Cache::Set(std::string key, std::any value, std::optional<Duration> ttl) {
  auto expires = now_() + ttl.value_or(default_ttl_);
  std::lock_guard lock(mutex_);
  entries_.insert_or_assign(std::move(key), Entry{std::move(value), expires});
}

std::optional<std::any> Cache::Get(std::string_view key) const {
  auto now = now_();
  std::lock_guard lock(mutex_);
  auto it = entries_.find(key);
  if (it == entries_.end() || it->second.expires <= now) return std::nullopt;
  return it->second.value;
}

void Cache::Delete(std::string_view key) {
  std::lock_guard lock(mutex_);
  if (auto it = entries_.find(key); it != entries_.end()) entries_.erase(it);
}

void Cache::DeleteExpired() {
  auto now = now_();
  std::lock_guard lock(mutex_);
  std::erase_if(entries_, [&](const auto& kv) { return kv.second.expires <= now; });
}

std::size_t Cache::Count() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

void Cache::CleanLoop(Duration interval) {
  std::unique_lock lock(mutex_);
  while (!stop_cv_.wait_for(lock, interval, [this] { return stopping_; })) {
    // DeleteExpired locks the same non-recursive mutex, so holding it here would deadlock.
    lock.unlock();
    DeleteExpired();
    lock.lock();
  }
}

}  // namespace plindor::cache
