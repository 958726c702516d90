#include "plindor/platform/http/body_budget.hpp"

namespace plindor::http {

BodyBudget::Fit BodyBudget::Check(const std::string& client, std::uint64_t bytes) const {
  if (bytes > budget_ - held_.load(std::memory_order_relaxed)) return Fit::kBudgetFull;  // held never passes it
  auto it = by_client_.find(client);
  std::uint64_t own = it == by_client_.end() ? 0 : it->second;
  return own > Share() || bytes > Share() - own ? Fit::kShareFull : Fit::kYes;
}

BodyBudget::Fit BodyBudget::Fits(const std::string& client, std::uint64_t bytes) const {
  std::lock_guard lock(mu_);
  return Check(client, bytes);
}

std::uint64_t BodyBudget::HeldBy(const std::string& client) const {
  std::lock_guard lock(mu_);
  auto it = by_client_.find(client);
  return it == by_client_.end() ? 0 : it->second;
}

std::size_t BodyBudget::Clients() const {
  std::lock_guard lock(mu_);
  return by_client_.size();
}

BodyBudget::Fit BodyBudget::Take(const std::string& client, std::uint64_t bytes) {
  std::lock_guard lock(mu_);
  if (Fit f = Check(client, bytes); f != Fit::kYes) return f;
  by_client_[client] += bytes;
  held_.fetch_add(bytes, std::memory_order_acq_rel);
  return Fit::kYes;
}

void BodyBudget::Give(const std::string& client, std::uint64_t bytes) {
  std::lock_guard lock(mu_);
  auto it = by_client_.find(client);
  if (it != by_client_.end() && (it->second -= bytes) == 0) by_client_.erase(it);
  held_.fetch_sub(bytes, std::memory_order_acq_rel);
}

BodyBudget::Lease& BodyBudget::Lease::operator=(Lease&& other) noexcept {
  if (this != &other) {
    Release();
    budget_ = other.budget_;
    client_ = std::move(other.client_);
    bytes_ = other.bytes_;
    other.bytes_ = 0;
  }
  return *this;
}

BodyBudget::Fit BodyBudget::Lease::Resize(std::uint64_t total) {
  if (!budget_) return total == 0 ? Fit::kYes : Fit::kBudgetFull;
  if (total == bytes_) return Fit::kYes;
  if (total < bytes_) {
    budget_->Give(client_, bytes_ - total);
  } else if (Fit f = budget_->Take(client_, total - bytes_); f != Fit::kYes) {
    return f;
  }
  bytes_ = total;
  return Fit::kYes;
}

void BodyBudget::Lease::Release() {
  if (budget_ && bytes_) budget_->Give(client_, bytes_);
  bytes_ = 0;
}

}  // namespace plindor::http
