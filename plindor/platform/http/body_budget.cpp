/*
 * Counts the bytes held in all and by client key, and decides whether more fit. A Lease grows
 * through Take and shrinks through Give; Take and Fits both ask Admit, which runs Check and notes
 * a client that has to wait. Checking and adding happen under one hold of mu_, so two clients
 * can't both be granted the same room. A lease keeps a plain pointer to its budget, which must
 * outlive it.
 */
#include "plindor/platform/http/body_budget.hpp"

#include "plindor/platform/http/address_key.hpp"

#include <algorithm>

namespace plindor::http {

BodyBudget::BodyBudget(std::uint64_t bytes, std::uint64_t share) : BodyBudget(bytes, share, Reserve{}) {}

BodyBudget::BodyBudget(std::uint64_t bytes, std::uint64_t share, Reserve reserve)
    : budget_(bytes),
      share_(share),
      small_body_(reserve.small_body),
      reserve_(std::min(bytes, reserve.reserve ? reserve.reserve : bytes / 8)) {}

BodyBudget::Fit BodyBudget::Check(const std::string& client, std::uint64_t bytes, std::uint64_t body) const {
  const std::uint64_t held = held_.load(std::memory_order_relaxed);
  // Subtracting instead of adding keeps a huge `bytes` from wrapping round and passing.
  if (bytes > budget_ - held) return Fit::kBudgetFull;  // held never passes the budget
  auto it = by_client_.find(client);
  const std::uint64_t own = it == by_client_.end() ? 0 : it->second;  // own + bytes stays within the budget
  const std::uint64_t general = budget_ - reserve_;
  // `body` is the whole size after the growth, so a large body can't creep into the reserve by
  // small steps.
  if (held + bytes > general)
    return body <= small_body_ && own + bytes <= std::min(small_body_, Share()) ? Fit::kYes : Fit::kBudgetFull;
  if (own + bytes <= Share()) return Fit::kYes;
  // With a budget of 800, a reserve of 100 and a share of 200, a client holding 150 asks for 100
  // more. At 300 held in all, 700 - 400 = 300 stays free and it passes if nobody waits; at 600
  // held nothing stays free and it gets kShareFull.
  if (OthersWait(client) || general - (held + bytes) < Share()) return Fit::kShareFull;
  return Fit::kYes;
}

bool BodyBudget::OthersWait(const std::string& client) const {
  const auto now = Clock::now();
  for (const Waiter* w : {&last_waiter_, &other_waiter_})
    if (w->ever && w->client != client && now - w->at < kWaiting) return true;
  return false;
}

BodyBudget::Fit BodyBudget::Admit(const std::string& client, std::uint64_t bytes, std::uint64_t body) {
  Fit fit = Check(client, bytes, body);
  if (fit != Fit::kBudgetFull || HeldByLocked(client) + bytes > Share()) return fit;
  // Refused room it was within its share for: it waits, and others stay within theirs meanwhile.
  const auto now = Clock::now();
  // Only another client's note moves over; a repeated refusal just renews the time. Refusals of A,
  // B and B leave B as last and A as other.
  if (last_waiter_.ever && last_waiter_.client != client) other_waiter_ = std::move(last_waiter_);
  last_waiter_ = {client, now, true};
  return fit;
}

BodyBudget::Lease::Lease(BodyBudget& budget, std::string_view client) : budget_(&budget), client_(AddressKey(client)) {}
BodyBudget::Lease::Lease(BodyBudget& budget, KeyedAddress client) : budget_(&budget), client_(client.key) {}

BodyBudget::Fit BodyBudget::Fits(const std::string& client, std::uint64_t bytes) {
  return Fits(KeyedAddress{AddressKey(client)}, bytes);
}

BodyBudget::Fit BodyBudget::Fits(KeyedAddress client, std::uint64_t bytes) {
  const std::string key(client.key);
  std::lock_guard lock(mu_);
  // A new body holds nothing yet, so its growth and its whole size are the same.
  return Admit(key, bytes, bytes);
}

std::uint64_t BodyBudget::HeldByLocked(const std::string& client) const {
  auto it = by_client_.find(client);
  return it == by_client_.end() ? 0 : it->second;
}

std::uint64_t BodyBudget::HeldBy(const std::string& client) const {
  const std::string key = AddressKey(client);
  std::lock_guard lock(mu_);
  return HeldByLocked(key);
}

std::size_t BodyBudget::Clients() const {
  std::lock_guard lock(mu_);
  return by_client_.size();
}

BodyBudget::Fit BodyBudget::Take(const std::string& client, std::uint64_t bytes, std::uint64_t body) {
  std::lock_guard lock(mu_);
  if (Fit f = Admit(client, bytes, body); f != Fit::kYes) return f;
  by_client_[client] += bytes;
  held_.fetch_add(bytes, std::memory_order_acq_rel);
  return Fit::kYes;
}

void BodyBudget::Give(const std::string& client, std::uint64_t bytes) {
  std::lock_guard lock(mu_);
  auto it = by_client_.find(client);
  // The subtraction is unsigned, so no more may be given back than the client holds; leases keep
  // to this by giving only what they took.
  if (it != by_client_.end() && (it->second -= bytes) == 0) by_client_.erase(it);
  held_.fetch_sub(bytes, std::memory_order_acq_rel);
}

BodyBudget::Lease& BodyBudget::Lease::operator=(Lease&& other) noexcept {
  if (this != &other) {
    // The lease's own bytes go back before it takes over the other's, whose count is then zeroed
    // so that they aren't given back twice.
    Release();
    budget_ = other.budget_;
    client_ = std::move(other.client_);
    bytes_ = other.bytes_;
    other.bytes_ = 0;
  }
  return *this;
}

BodyBudget::Fit BodyBudget::Lease::Resize(std::uint64_t total) {
  // A default-made lease has no budget to draw on, so it can hold only nothing.
  if (!budget_) return total == 0 ? Fit::kYes : Fit::kBudgetFull;
  if (total == bytes_) return Fit::kYes;
  // Going from 100 to 300 takes 200 for a body of 300; bytes_ changes only once that is granted.
  if (total < bytes_) {
    budget_->Give(client_, bytes_ - total);
  } else if (Fit f = budget_->Take(client_, total - bytes_, total); f != Fit::kYes) {
    return f;
  }
  bytes_ = total;
  return Fit::kYes;
}

void BodyBudget::Lease::Release() {
  if (budget_ && bytes_) budget_->Give(client_, bytes_);
  // Zeroing makes a second release, such as the destructor's, do nothing.
  bytes_ = 0;
}

}  // namespace plindor::http
