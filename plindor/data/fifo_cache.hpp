// A map of at most `capacity` entries that drops its oldest entry to make room: for caches that
// would otherwise grow with every key ever asked. Not synchronised: its owner locks.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <unordered_map>
#include <utility>

namespace plindor::data {

template <class K, class V, class Hash = std::hash<K>>
class FifoCache {
 public:
  explicit FifoCache(std::size_t capacity) : capacity_(capacity) {}

  const V* Find(const K& key) const {
    auto it = map_.find(key);
    return it == map_.end() ? nullptr : &it->second;
  }
  // An entry already held stays as it is, in its place.
  void Insert(const K& key, V value) {
    if (capacity_ == 0 || map_.contains(key)) return;
    if (map_.size() == capacity_) {
      map_.erase(order_.front());
      order_.pop_front();
    }
    map_.emplace(key, std::move(value));
    order_.push_back(key);
  }
  // The same, but an entry already held takes the new value, in its place.
  void Assign(const K& key, V value) {
    if (auto it = map_.find(key); it != map_.end()) {
      it->second = std::move(value);
      return;
    }
    Insert(key, std::move(value));
  }
  std::size_t size() const { return map_.size(); }

 private:
  std::size_t capacity_;
  std::unordered_map<K, V, Hash> map_;
  std::deque<K> order_;  // oldest first
};

}  // namespace plindor::data
