/*
 * Passes replies from request senders to the listener through a bounded first-in, first-out queue,
 * and keeps action texts in a separate map under its own lock. Send waits on room_ and signals
 * arrived_; Receive does the reverse.
 */
#include "plindor/gm/rpc_share/reply_queue.hpp"

#include <boost/json/value.hpp>

namespace plindor::rpc_share {

ReplyQueue LogChan(kLogChanCapacity);
// The number is the initial bucket count, not a limit on entries.
std::unordered_map<std::string, std::string> MsgMap(kLogChanCapacity);
std::mutex MsgMapLock;

boost::json::value ReplyJson(const ReplyData& data) {
  return std::visit(
      [](const auto& reply) -> boost::json::value {
        if constexpr (std::is_same_v<std::decay_t<decltype(reply)>, std::monostate>)
          return nullptr;
        else
          return nats::ToJson(reply);
      },
      data);
}

Result<> ReplyQueue::Send(LogMsg msg, std::chrono::milliseconds wait) {
  std::unique_lock lock(mu_);
  // The condition is tested under the lock, so two senders cannot both take the last place.
  if (!room_.wait_for(lock, wait, [&] { return entries_.size() < capacity_; }))
    return Fail("GM reply queue is full (" + std::to_string(capacity_) + " replies waiting for the listener)");
  entries_.push_back(std::move(msg));
  // Unlocking first keeps the woken receiver from blocking on mu_.
  lock.unlock();
  arrived_.notify_one();
  return {};
}

std::optional<LogMsg> ReplyQueue::TryReceive() { return Receive(std::chrono::milliseconds(0)); }

std::optional<LogMsg> ReplyQueue::Receive(std::chrono::milliseconds wait) {
  std::optional<LogMsg> out;
  {
    std::unique_lock lock(mu_);
    // With a wait of 0 the condition is still tested, so TryReceive gets an entry that is already
    // there.
    if (!arrived_.wait_for(lock, wait, [&] { return !entries_.empty(); })) return out;
    out = std::move(entries_.front());
    entries_.pop_front();
  }
  room_.notify_one();
  return out;
}

std::size_t ReplyQueue::size() const {
  std::lock_guard lock(mu_);
  return entries_.size();
}

void StoreMsgText(const std::string& msg_id, std::string text) {
  std::lock_guard lock(MsgMapLock);
  MsgMap[msg_id] = std::move(text);
}

std::optional<std::string> TakeMsgText(const std::string& msg_id) {
  std::lock_guard lock(MsgMapLock);
  auto it = MsgMap.find(msg_id);
  if (it == MsgMap.end()) return std::nullopt;
  std::string text = std::move(it->second);
  MsgMap.erase(it);
  return text;
}

}  // namespace plindor::rpc_share
