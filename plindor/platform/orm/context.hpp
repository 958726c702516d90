// What a statement runs under: an optional deadline and a cancellation flag that the request's
// owner may raise from another thread. A finisher under a done context fails before any SQL is
// sent. Cheap to copy; copies share the flag; safe to share between threads.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>

namespace plindor::orm {

class Context {
 public:
  using Clock = std::chrono::steady_clock;

  Context() = default;  // background: no deadline, never cancelled

  static Context WithDeadline(Clock::time_point deadline) {
    Context c = WithCancel();
    c.deadline_ = deadline;
    return c;
  }
  static Context WithTimeout(Clock::duration d) { return WithDeadline(Clock::now() + d); }
  static Context WithCancel() {
    Context c;
    c.cancelled_ = std::make_shared<std::atomic<bool>>(false);
    return c;
  }

  void Cancel() const {
    if (cancelled_) cancelled_->store(true, std::memory_order_release);
  }
  std::optional<Clock::time_point> deadline() const { return deadline_; }

  // Empty while the context is live; otherwise the reason, as the peers word it.
  std::string Done() const {
    if (cancelled_ && cancelled_->load(std::memory_order_acquire)) return "context canceled";
    if (deadline_ && Clock::now() >= *deadline_) return "context deadline exceeded";
    return {};
  }

 private:
  std::optional<Clock::time_point> deadline_;
  std::shared_ptr<std::atomic<bool>> cancelled_;
};

}  // namespace plindor::orm
