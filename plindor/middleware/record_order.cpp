#include "plindor/middleware/record_order.hpp"

#include <mutex>
#include <utility>

namespace plindor::middleware {

RecordOrder::RecordOrder(std::chrono::milliseconds longest_wait) : longest_wait_(longest_wait) {}

RecordOrder::~RecordOrder() {
  {
    std::lock_guard lock(mu_);
    stop_ = true;
  }
  watch_cv_.notify_all();
  if (watcher_.joinable()) watcher_.join();
}

RecordPlace RecordOrder::Take() {
  std::lock_guard lock(mu_);
  RecordPlace place{next_++, std::chrono::system_clock::now()};
  open_.emplace(place.number, Clock::now());
  return place;
}

void RecordOrder::Put(std::uint64_t place, HandOn hand_on) {
  std::lock_guard lock(mu_);
  bool was_open = open_.erase(place) > 0;
  if (!was_open || place < head_ || unordered_) {
    hand_on();
    return;
  }
  bool first_waiting = ready_.empty();
  ready_.emplace(place, std::move(hand_on));
  if (place == head_) return Advance(Clock::now());
  if (!first_waiting) return;
  // Something waits behind an open place: the watcher passes that place over in time. One
  // already waiting for an earlier place's time looks again then, and every later place's time
  // is later: only a watcher with nothing to wait for needs waking.
  if (!watcher_.joinable()) watcher_ = std::thread([this] { Watch(); });
  else if (watcher_idle_) watch_cv_.notify_one();
}

void RecordOrder::GiveUp(std::uint64_t place) {
  std::lock_guard lock(mu_);
  if (open_.erase(place) > 0 && place == head_) Advance(Clock::now());
}

void RecordOrder::Advance(Clock::time_point now) {
  std::uint64_t from = head_;
  while (head_ < next_) {
    if (auto r = ready_.find(head_); r != ready_.end()) {
      HandOn hand_on = std::move(r->second);
      ready_.erase(r);
      ++head_;
      hand_on();
      continue;
    }
    auto o = open_.find(head_);
    if (o == open_.end()) {  // given up
      ++head_;
      continue;
    }
    if (ready_.empty() || (!unordered_ && now - o->second < longest_wait_)) break;
    open_.erase(o);  // passed over: its record goes on when it comes
    ++head_;
  }
  if (head_ != from && passed_waiters_ > 0) passed_cv_.notify_all();
}

void RecordOrder::Watch() {
  std::unique_lock lock(mu_);
  while (!stop_) {
    if (ready_.empty()) {
      watcher_idle_ = true;
      watch_cv_.wait(lock);
      watcher_idle_ = false;
      continue;
    }
    auto o = open_.find(head_);
    if (o != open_.end()) watch_cv_.wait_until(lock, o->second + longest_wait_);
    if (!stop_) Advance(Clock::now());
  }
}

bool RecordOrder::WaitPassed(std::chrono::steady_clock::time_point deadline) {
  std::unique_lock lock(mu_);
  std::uint64_t target = next_;
  ++passed_waiters_;
  bool passed = passed_cv_.wait_until(lock, deadline, [&] { return unordered_ || head_ >= target; });
  --passed_waiters_;
  return passed;
}

void RecordOrder::PassAll() {
  std::lock_guard lock(mu_);
  unordered_ = true;
  Advance(Clock::now());
  // What is still open goes on as it comes.
  open_.clear();
  head_ = next_;
  passed_cv_.notify_all();
}

}  // namespace plindor::middleware
