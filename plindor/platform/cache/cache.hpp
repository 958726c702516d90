// An in-process key-value cache whose entries expire. A background task removes expired entries
// at a fixed interval; reads never return an expired entry. Safe to share between threads.
#pragma once

#include <any>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace plindor::cache {

class Cache {
 public:
  using Clock = std::chrono::steady_clock;
  using Duration = Clock::duration;

  // A zero cleanup interval starts no cleaner. now is a seam for tests.
  Cache(Duration default_ttl, Duration cleanup_interval, std::function<Clock::time_point()> now = Clock::now);
  ~Cache();  // stops the cleaner
  Cache(const Cache&) = delete;
  Cache& operator=(const Cache&) = delete;

  // Stores the value for ttl, or for the default lifetime when none is given.
  void Set(std::string key, std::any value, std::optional<Duration> ttl = std::nullopt);
  std::optional<std::any> Get(std::string_view key) const;
  template <class T>
  std::optional<T> GetAs(std::string_view key) const {
    auto v = Get(key);
    if (!v) return std::nullopt;
    if (const T* p = std::any_cast<T>(&*v)) return *p;
    return std::nullopt;
  }
  void Delete(std::string_view key);
  void DeleteExpired();
  // Entries held, expired ones included until the cleaner removes them.
  std::size_t Count() const;

 private:
  struct Entry {
    std::any value;
    Clock::time_point expires;
  };
  void CleanLoop(Duration interval);

  const Duration default_ttl_;
  const std::function<Clock::time_point()> now_;
  mutable std::mutex mutex_;
  std::map<std::string, Entry, std::less<>> entries_;
  std::condition_variable stop_cv_;
  bool stopping_ = false;
  std::thread cleaner_;
};

}  // namespace plindor::cache
