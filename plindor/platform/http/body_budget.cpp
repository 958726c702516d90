#include "plindor/platform/http/body_budget.hpp"

namespace plindor::http {

bool BodyBudget::Take(std::uint64_t bytes) {
  std::uint64_t held = held_.load(std::memory_order_relaxed);
  do {
    if (bytes > budget_ - held) return false;
  } while (!held_.compare_exchange_weak(held, held + bytes, std::memory_order_acq_rel, std::memory_order_relaxed));
  return true;
}

BodyBudget::Lease& BodyBudget::Lease::operator=(Lease&& other) noexcept {
  if (this != &other) {
    Release();
    budget_ = other.budget_;
    bytes_ = other.bytes_;
    other.bytes_ = 0;
  }
  return *this;
}

bool BodyBudget::Lease::Resize(std::uint64_t total) {
  if (!budget_ || total == bytes_) return budget_ != nullptr || total == 0;
  if (total < bytes_) {
    budget_->Give(bytes_ - total);
  } else if (!budget_->Take(total - bytes_)) {
    return false;
  }
  bytes_ = total;
  return true;
}

void BodyBudget::Lease::Release() {
  if (budget_ && bytes_) budget_->Give(bytes_);
  bytes_ = 0;
}

}  // namespace plindor::http
