/*
 * Turns a descriptor budget into connection bounds and keeps, under one mutex, a count per key
 * beside a total for the room. Take and TakeForwarded check and count in one locked step, then
 * bind the place to a Lease, whose release comes back through Give. New limits act on later takes
 * only: leases already out stay counted, even above a lowered bound. A lease keeps a plain pointer
 * to its ConnectionCounts, which must therefore outlive it.
 */
#include "plindor/platform/http/connection_counts.hpp"

#include <algorithm>
#include <limits>
#include <utility>

namespace plindor::http {

ConnectionCounts::Limits ConnectionCounts::For(std::uint64_t descriptors, std::size_t per_address) {
  constexpr std::uint64_t kMost = std::numeric_limits<std::size_t>::max();
  descriptors = std::min(descriptors, kMost);
  // An eighth, and never less than 1024 while that leaves the connections half.
  const std::uint64_t others = std::min(descriptors / 2, std::max<std::uint64_t>(1024, descriptors / 8));
  Limits l;
  // With 65536 descriptors, `others` is 8192, so the room is 57344 and `kept` 3584; with 1024,
  // `others` stops at half, so the room is 512 and `kept` 32.
  l.room = static_cast<std::size_t>(descriptors - others);
  l.kept = std::max(l.room / 16, std::min<std::size_t>(l.room, 16));
  l.per_address = std::max<std::size_t>(1, per_address);
  // Tested by division because the product could wrap to a small bound; beyond that the bound
  // stays at the largest count.
  l.per_proxy = l.per_address > kMost / kProxyTimes ? kMost : l.per_address * kProxyTimes;
  return l;
}

ConnectionCounts::Lease::Lease(Lease&& o) noexcept
    : counts_(std::exchange(o.counts_, nullptr)), key_(std::move(o.key_)), in_room_(o.in_room_) {}

ConnectionCounts::Lease& ConnectionCounts::Lease::operator=(Lease&& o) noexcept {
  if (this != &o) {
    Release();
    counts_ = std::exchange(o.counts_, nullptr);
    key_ = std::move(o.key_);
    in_room_ = o.in_room_;
  }
  return *this;
}

void ConnectionCounts::Lease::Release() {
  if (auto* c = std::exchange(counts_, nullptr)) c->Give(key_, in_room_);
}

void ConnectionCounts::SetLimits(Limits limits) {
  std::lock_guard lock(mu_);
  limits_ = limits;
}

ConnectionCounts::Limits ConnectionCounts::limits() const {
  std::lock_guard lock(mu_);
  return limits_;
}

ConnectionCounts::Fit ConnectionCounts::Take(const std::string& key, bool proxy, Lease& out) {
  {
    std::lock_guard lock(mu_);
    auto it = by_key_.find(key);
    const std::size_t held = it == by_key_.end() ? 0 : it->second;
    if (held >= (proxy ? limits_.per_proxy : limits_.per_address)) return Fit::kAddressFull;
    if (open_ >= limits_.room) return Fit::kRoomFull;
    // With room 512 and 32 kept, from 480 open on a key holding 4 is refused while one holding 3
    // still gets in. The min keeps the subtraction from wrapping when `kept` exceeds `room`.
    if (open_ >= limits_.room - std::min(limits_.kept, limits_.room) && held >= kFew) return Fit::kRoomFull;
    if (it == by_key_.end()) it = by_key_.emplace(key, 0).first;
    ++it->second;
    ++open_;
  }
  Hand(out, key, true);  // outside the lock: what `out` held goes back through it
  return Fit::kYes;
}

ConnectionCounts::Fit ConnectionCounts::TakeForwarded(const std::string& key, Lease& out) {
  {
    std::lock_guard lock(mu_);
    auto it = by_key_.find(key);
    if (it != by_key_.end() && it->second >= limits_.per_address) return Fit::kAddressFull;
    if (it == by_key_.end()) it = by_key_.emplace(key, 0).first;
    ++it->second;
  }
  Hand(out, key, false);
  return Fit::kYes;
}

void ConnectionCounts::Hand(Lease& out, const std::string& key, bool in_room) {
  // The new place is already counted here, so renewing a lease for its own key needs one free
  // place before the old one returns.
  out.Release();
  out.counts_ = this;
  out.key_ = key;
  out.in_room_ = in_room;
}

void ConnectionCounts::Give(const std::string& key, bool in_room) {
  std::lock_guard lock(mu_);
  auto it = by_key_.find(key);
  if (it == by_key_.end()) return;
  if (in_room) --open_;
  if (--it->second == 0) by_key_.erase(it);
}

std::size_t ConnectionCounts::Open() const {
  std::lock_guard lock(mu_);
  return open_;
}

std::size_t ConnectionCounts::OpenOf(std::string_view key) const {
  std::lock_guard lock(mu_);
  auto it = by_key_.find(std::string(key));
  return it == by_key_.end() ? 0 : it->second;
}

}  // namespace plindor::http
