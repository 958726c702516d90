// The GM reply queue: decoded replies on their way from the tasks that sent GM requests to the
// GM reply listener, and the readable text of each action keyed by its message id.
// Thread-safe: LogChan has many senders and one receiver; MsgMap is touched only under
// MsgMapLock, one map operation at a time (StoreMsgText and TakeMsgText do that).
#pragma once

#include <boost/json/fwd.hpp>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <variant>

#include "plindor/nats/gm_messages.hpp"
#include "plindor/platform/error.hpp"

namespace plindor::rpc_share {

// The decoded reply of one request; monostate when a reply held by reference was JSON null.
using ReplyData = std::variant<std::monostate, nats::ResponseGmAddMaterial, nats::ResponseGmSendGift,
                               nats::ResponseGmChatForbid, nats::ResponseGmPlayer, nats::ResponseGmDelAccountId>;

// Never leaves the process, so it has no JSON form of its own.
struct LogMsg {
  std::string MsgID;
  ReplyData Data;
};

// What a decoded reply becomes in a LogMsg: the gift and chat-ban replies are held by value (a
// null body reads as the empty reply), the others by reference (a null body stays absent).
template <class Reply>
ReplyData HeldReply(const std::optional<Reply>& reply) {
  if (reply) return *reply;
  if constexpr (std::is_same_v<Reply, nats::ResponseGmSendGift> || std::is_same_v<Reply, nats::ResponseGmChatForbid>)
    return Reply{};
  else
    return std::monostate{};
}

// The JSON of the reply as the peers sent it; null when absent.
boost::json::value ReplyJson(const ReplyData& data);

inline constexpr std::size_t kLogChanCapacity = 1000;
// How long a sender waits for room before the request fails instead of hanging.
inline constexpr std::chrono::milliseconds kLogChanSendWait{10'000};

class ReplyQueue {
 public:
  explicit ReplyQueue(std::size_t capacity) : capacity_(capacity) {}
  ReplyQueue(const ReplyQueue&) = delete;
  ReplyQueue& operator=(const ReplyQueue&) = delete;

  // Waits at most `wait` while the queue is full, then fails with a clear error.
  Result<> Send(LogMsg msg, std::chrono::milliseconds wait = kLogChanSendWait);
  // Takes the oldest entry without waiting.
  std::optional<LogMsg> TryReceive();
  // Takes the oldest entry, waiting at most `wait` for one to arrive.
  std::optional<LogMsg> Receive(std::chrono::milliseconds wait);

  std::size_t size() const;
  std::size_t capacity() const { return capacity_; }

 private:
  const std::size_t capacity_;
  mutable std::mutex mu_;
  std::condition_variable room_;
  std::condition_variable arrived_;
  std::deque<LogMsg> entries_;
};

extern ReplyQueue LogChan;
extern std::unordered_map<std::string, std::string> MsgMap;
extern std::mutex MsgMapLock;

// The sender's last step: decodes the reply body and queues {msg_id, reply} for the listener.
// Returns the decoded reply; a body that does not decode or a queue that stays full is an error
// and nothing is queued.
template <class Reply>
Result<std::optional<Reply>> QueueReply(const std::string& msg_id, std::string_view body,
                                        std::chrono::milliseconds wait = kLogChanSendWait) {
  auto reply = nats::DecodeReply<Reply>(body);
  if (!reply) return reply;
  if (auto sent = LogChan.Send({msg_id, HeldReply(*reply)}, wait); !sent) return std::unexpected(sent.error());
  return reply;
}

// A later text under the same id replaces the earlier one.
void StoreMsgText(const std::string& msg_id, std::string text);
// Removes and returns the text, as the listener does with a delivered reply.
std::optional<std::string> TakeMsgText(const std::string& msg_id);

}  // namespace plindor::rpc_share
