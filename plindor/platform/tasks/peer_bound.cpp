#include "plindor/platform/tasks/peer_bound.hpp"

#include <fmt/format.h>

#include <utility>

namespace plindor::tasks {

std::string PeerBusyText(std::string_view peer, int bound) {
  return fmt::format("服务器繁忙：等待{}的请求已达上限{}个，请稍后重试", peer, bound);
}

PeerBound::PeerBound(std::string peer, PeerLimits limits) : peer_(std::move(peer)), limits_(limits) {}

PeerBound::Place& PeerBound::Place::operator=(Place&& other) noexcept {
  if (this != &other) {
    if (count_) count_->fetch_sub(1, std::memory_order_release);
    count_ = std::exchange(other.count_, nullptr);
  }
  return *this;
}

PeerBound::Place::~Place() {
  if (count_) count_->fetch_sub(1, std::memory_order_release);
}

Result<PeerBound::Place> PeerBound::Enter() {
  const WaitClass kind = CurrentWaitClass();
  std::atomic<int>& held = held_[static_cast<std::size_t>(kind)];
  if (kind == WaitClass::kBackground) {
    held.fetch_add(1, std::memory_order_relaxed);
    return Place(&held);
  }
  const int bound = kind == WaitClass::kCheap ? limits_.cheap : limits_.heavy;
  // Taken and given back when over: a refused chain never holds a place a moment longer.
  if (held.fetch_add(1, std::memory_order_acquire) >= bound) {
    held.fetch_sub(1, std::memory_order_release);
    return Fail(PeerBusyText(peer_, bound), kPeerBusyCode);
  }
  return Place(&held);
}

}  // namespace plindor::tasks
