// Lists and keyed maps that remember whether they were ever made: one that was never made is
// written as null, one made empty as [] or {}. Not safe to share between threads while written.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <map>
#include <utility>
#include <vector>

namespace vandrel::json {

template <class T>
class Slice {
 public:
  using value_type = T;

  Slice() = default;  // never made: written as null
  Slice(std::initializer_list<T> items) : items_(items), made_(true) {}
  explicit Slice(std::vector<T> items) : items_(std::move(items)), made_(true) {}
  static Slice Empty() {
    Slice s;
    s.made_ = true;
    return s;
  }

  bool IsNil() const { return !made_; }
  void SetNil() {
    items_.clear();
    made_ = false;
  }
  void MakeEmpty() {
    items_.clear();
    made_ = true;
  }

  void push_back(T v) {
    made_ = true;
    items_.push_back(std::move(v));
  }
  template <class... A>
  T& emplace_back(A&&... a) {
    made_ = true;
    return items_.emplace_back(std::forward<A>(a)...);
  }
  void reserve(std::size_t n) { items_.reserve(n); }
  void resize(std::size_t n) {
    made_ = true;
    items_.resize(n);
  }

  std::size_t size() const { return items_.size(); }
  bool empty() const { return items_.empty(); }
  T& operator[](std::size_t i) { return items_[i]; }
  const T& operator[](std::size_t i) const { return items_[i]; }
  T& back() { return items_.back(); }
  auto begin() { return items_.begin(); }
  auto end() { return items_.end(); }
  auto begin() const { return items_.begin(); }
  auto end() const { return items_.end(); }
  const std::vector<T>& items() const { return items_; }

  friend bool operator==(const Slice& a, const Slice& b) = default;

 private:
  std::vector<T> items_;
  bool made_ = false;
};

// Keys are written in ascending order of their text: integer keys as decimal text ("10" before "9").
template <class K, class V>
class Map {
 public:
  using key_type = K;
  using mapped_type = V;

  Map() = default;  // never made: written as null
  static Map Empty() {
    Map m;
    m.made_ = true;
    return m;
  }

  bool IsNil() const { return !made_; }
  void SetNil() {
    items_.clear();
    made_ = false;
  }

  V& operator[](const K& k) {
    made_ = true;
    return items_[k];
  }
  void insert_or_assign(const K& k, V v) {
    made_ = true;
    items_.insert_or_assign(k, std::move(v));
  }
  // Stores v under k; true when k was there already (and v replaced it).
  bool replace(const K& k, V v) {
    made_ = true;
    auto [it, added] = items_.try_emplace(k, std::move(v));
    if (!added) it->second = std::move(v);
    return !added;
  }
  auto find(const K& k) { return items_.find(k); }
  auto find(const K& k) const { return items_.find(k); }
  bool contains(const K& k) const { return items_.contains(k); }
  std::size_t size() const { return items_.size(); }
  bool empty() const { return items_.empty(); }
  auto begin() { return items_.begin(); }
  auto end() { return items_.end(); }
  auto begin() const { return items_.begin(); }
  auto end() const { return items_.end(); }
  const std::map<K, V>& items() const { return items_; }

  friend bool operator==(const Map& a, const Map& b) = default;

 private:
  std::map<K, V> items_;
  bool made_ = false;
};

}  // namespace vandrel::json
