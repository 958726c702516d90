// Shared, immutable values by key, at most a given number of bytes of them: past the bound the
// least recently used entries are given up. An entry counts the bytes its caller says its value
// takes, plus its key (held twice). Safe to share between threads; a value handed out stays
// valid after its entry is given up.
#pragma once

#include <cstddef>
#include <iterator>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>

namespace plindor::cache {

template <class V>
class ByteLru {
 public:
  explicit ByteLru(std::size_t max_bytes) : max_bytes_(max_bytes) {}
  ByteLru(const ByteLru&) = delete;
  ByteLru& operator=(const ByteLru&) = delete;

  // The value kept under `key`, now the most recently used; nullptr when none is.
  std::shared_ptr<const V> Find(const std::string& key) {
    std::lock_guard lock(mutex_);
    auto at = slots_.find(key);
    if (at == slots_.end()) return nullptr;
    order_.splice(order_.end(), order_, at->second.used);
    return at->second.value;
  }

  // Keeps `value` under `key` in place of what was there. An entry larger than the whole bound
  // is not kept (and drops the older one, which is stale by then).
  void Keep(const std::string& key, std::shared_ptr<const V> value, std::size_t value_bytes) {
    std::lock_guard lock(mutex_);
    if (auto at = slots_.find(key); at != slots_.end()) Drop(at);
    if (value_bytes > max_bytes_ || 2 * key.size() > max_bytes_ - value_bytes) return;
    const std::size_t bytes = value_bytes + 2 * key.size();
    order_.push_back(key);
    slots_.emplace(key, Slot{std::move(value), std::prev(order_.end()), bytes});
    bytes_ += bytes;
    while (bytes_ > max_bytes_) Drop(slots_.find(order_.front()));
  }

  std::size_t Bytes() const {
    std::lock_guard lock(mutex_);
    return bytes_;
  }
  std::size_t Size() const {
    std::lock_guard lock(mutex_);
    return slots_.size();
  }

 private:
  struct Slot {
    std::shared_ptr<const V> value;
    std::list<std::string>::iterator used;
    std::size_t bytes = 0;
  };
  void Drop(typename std::unordered_map<std::string, Slot>::iterator at) {
    bytes_ -= at->second.bytes;
    order_.erase(at->second.used);
    slots_.erase(at);
  }

  const std::size_t max_bytes_;
  mutable std::mutex mutex_;
  std::list<std::string> order_;  // least recently used first
  std::unordered_map<std::string, Slot> slots_;
  std::size_t bytes_ = 0;
};

}  // namespace plindor::cache
