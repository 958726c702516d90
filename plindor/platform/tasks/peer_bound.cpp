#include "plindor/platform/tasks/peer_bound.hpp"

#include "plindor/platform/tasks/blocking.hpp"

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
  BeforeBlocking();  // the call follows, or the busy answer at once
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

bool PeerBound::Idle() const {
  for (const auto& held : held_)
    if (held.load(std::memory_order_acquire) != 0) return false;
  return true;
}

PeerBounds::PeerBounds(PeerLimits limits, std::size_t most) : limits_(limits), most_(most) {}

Result<PeerBound::Place> PeerBounds::Enter(std::string_view key, std::string_view peer) {
  std::lock_guard lock(mutex_);
  auto it = bounds_.find(key);
  if (it == bounds_.end()) {
    if (bounds_.size() >= most_) {
      // Places are taken only under this lock, so an idle bound has no place left to give back.
      std::erase_if(bounds_, [](const auto& entry) { return entry.second->Idle(); });
      if (bounds_.size() >= most_) return Fail(PeerBusyText("外部服务", static_cast<int>(most_)), kPeerBusyCode);
    }
    it = bounds_.emplace(std::string(key), std::make_unique<PeerBound>(std::string(peer.empty() ? key : peer), limits_))
             .first;
  }
  return it->second->Enter();
}

std::size_t PeerBounds::size() const {
  std::lock_guard lock(mutex_);
  return bounds_.size();
}

PeerBounds& HostBounds() {
  static PeerBounds bounds;
  return bounds;
}

}  // namespace plindor::tasks
