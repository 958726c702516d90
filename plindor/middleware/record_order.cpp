#include "plindor/middleware/record_order.hpp"

#include "plindor/platform/log/counted.hpp"
#include "plindor/platform/log/log.hpp"

#include <fmt/format.h>
#include <pthread.h>

#include <exception>
#include <string>
#include <utility>

namespace plindor::middleware {

namespace {

constexpr std::size_t kFirstRing = 1024;  // a power of two, doubled when the open places fill it

void ReportFailures(std::span<const log::FormLimiter::LeftOut> counted, std::uint32_t) {
  for (const auto& failed : counted)
    log::Write(log::Level::Error, fmt::format("record order: {} records not handed on: {}", failed.count, failed.example),
               {{"count", std::to_string(failed.count)}});
}

void CountFailure(const char* what) noexcept {
  try {
    static log::CountedBound& failures = log::CountedBound::Make(0, 1, ReportFailures);
    failures.Admit("", [what] { return std::string(what); });
  } catch (...) {  // not even counted: the order must still go on
  }
}

// A hand-on that throws loses its own record, counted in a line a second; the order goes on.
void Run(RecordOrder::HandOn& hand_on) noexcept {
  try {
    hand_on();
  } catch (const std::exception& e) {
    CountFailure(e.what());
  } catch (...) {
    CountFailure("a hand-on threw");
  }
  hand_on = nullptr;  // what it holds goes now, whatever became of it
}

}  // namespace

RecordOrder::RecordOrder(std::chrono::milliseconds longest_wait) : longest_wait_(longest_wait), ring_(kFirstRing) {}

RecordOrder::~RecordOrder() {
  {
    std::lock_guard lock(mu_);
    stop_ = true;
  }
  watch_cv_.notify_all();
  if (watcher_.joinable()) watcher_.join();
}

RecordPlace RecordOrder::Take() {
  Clock::time_point opened = Clock::now();
  std::lock_guard lock(mu_);
  if (unordered_ && !draining_) {  // its record goes on as it comes: nothing to keep
    head_ = next_ + 1;
    return {next_++, std::chrono::system_clock::now()};
  }
  if (next_ - head_ == ring_.size()) Grow();
  RecordPlace place{next_++, std::chrono::system_clock::now()};
  Slot& slot = At(place.number);
  slot.state = State::kOpen;
  slot.opened = opened;
  return place;
}

void RecordOrder::Grow() {
  std::vector<Slot> bigger(ring_.size() * 2);
  for (std::uint64_t p = head_; p < next_; ++p) bigger[p & (bigger.size() - 1)] = std::move(At(p));
  ring_ = std::move(bigger);
}

void RecordOrder::Put(std::uint64_t place, HandOn hand_on) {
  Lock lock(mu_);
  if (unordered_ || place < head_ || place >= next_ || At(place).state != State::kOpen) {
    lock.unlock();  // passed over, or given up: it goes on as it comes
    Run(hand_on);
    return;
  }
  Slot& slot = At(place);
  slot.state = State::kReady;
  slot.hand_on = std::move(hand_on);
  if (++ready_ == 1 && place != head_) WakeWatcher();
  if (place == head_) Drain(lock, Clock::now());
}

void RecordOrder::GiveUp(std::uint64_t place) {
  Lock lock(mu_);
  if (place < head_ || place >= next_ || At(place).state != State::kOpen) return;
  At(place).state = State::kDone;
  if (place == head_) Drain(lock, Clock::now());
}

void RecordOrder::Drain(Lock& lock, Clock::time_point now) {
  if (draining_) return;  // that drain looks again before it stops
  draining_ = true;
  for (;;) {
    while (head_ < next_) {
      Slot& slot = At(head_);
      if (slot.state == State::kReady) {
        batch_.push_back(std::move(slot.hand_on));
        slot.hand_on = nullptr;
        --ready_;
      } else if (slot.state == State::kOpen) {
        // Passed over once a record has waited behind it too long: its own goes on when it comes.
        if (!unordered_ && (ready_ == 0 || now - slot.opened < longest_wait_)) break;
      }
      slot.state = State::kDone;
      ++head_;
    }
    std::uint64_t upto = head_;
    bool ran = !batch_.empty();
    if (ran) {
      lock.unlock();
      for (HandOn& hand_on : batch_) Run(hand_on);
      batch_.clear();
      lock.lock();
    }
    bool moved = upto != handed_;
    handed_ = upto;
    if (moved && passed_waiters_ > 0) passed_cv_.notify_all();
    if (!ran) break;
  }
  draining_ = false;
  if (passed_waiters_ > 0) passed_cv_.notify_all();
  // What still waits behind an open place is the watcher's.
  if (ready_ > 0) WakeWatcher();
}

void RecordOrder::WakeWatcher() {
  if (!watcher_.joinable()) {
    watcher_ = std::thread([this] {
      ::pthread_setname_np(::pthread_self(), "record-order");
      Watch();
    });
  }
  else if (watcher_idle_) watch_cv_.notify_one();
}

void RecordOrder::Watch() {
  Lock lock(mu_);
  while (!stop_) {
    // Between drains the head is open whenever a place is; a drain under way looks again itself.
    if (ready_ == 0 || draining_ || head_ == next_ || At(head_).state != State::kOpen) {
      watcher_idle_ = true;
      watch_cv_.wait(lock);
      watcher_idle_ = false;
      continue;
    }
    watch_cv_.wait_until(lock, At(head_).opened + longest_wait_);
    if (!stop_) Drain(lock, Clock::now());
  }
}

bool RecordOrder::WaitPassed(std::chrono::steady_clock::time_point deadline) {
  Lock lock(mu_);
  std::uint64_t target = next_;
  ++passed_waiters_;
  bool passed = passed_cv_.wait_until(lock, deadline, [&] { return handed_ >= target || (unordered_ && !draining_); });
  --passed_waiters_;
  return passed;
}

void RecordOrder::PassAll() {
  Lock lock(mu_);
  unordered_ = true;
  passed_cv_.notify_all();
  // A drain under way takes up every place now; wait for it, so that what waited is handed on.
  Drain(lock, Clock::now());
  ++passed_waiters_;
  passed_cv_.wait(lock, [&] { return !draining_; });
  --passed_waiters_;
}

}  // namespace plindor::middleware
