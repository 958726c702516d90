// One connected console: its websocket, the claims of the token that opened it, and two bounded
// queues — frames waiting to be written (one write at a time) and requests waiting for the
// client's request task. Reading and writing wait without a thread; requests run one at a time
// on a small shared pool. Each frame is handled only once the administrator's account was found
// still enabled and the token's session still live; a frame whose check could not read the
// account is answered with the failure and the console stays. A client that fails, times out,
// sends a frame that is no request, sends nothing for the heartbeat limit, lets its write queue
// fill up, or whose administrator was disabled or deleted or whose session was ended, is broken
// for good, and leaves the registry at once; so does one whose connection ended otherwise (the
// console closed or reset it, the engine stopped). Those the console can act on are closed with a
// close frame that says why: 1008 for the account or session, 1007 for a frame that is no request,
// 1000 for the silence; the others' connections are dropped. What a frame logs keeps to the log's
// rate (log::RequestScope). Thread-safe.
#pragma once

#include "plindor/platform/error.hpp"
#include "plindor/platform/http/websocket.hpp"
#include "plindor/utility/token.hpp"
#include "plindor/ws/message.hpp"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace plindor::ws {

// Room of a client's write queue, of its request queue and of the broadcast queue.
inline constexpr std::size_t kQueueRoom = 100;
// Seconds without a heartbeat after which a write closes the connection instead; also how long a
// connection may send nothing at all before its timer closes it.
inline constexpr std::int64_t kHeartbeatLimit = 300;

// The silence a client started from now on is allowed; zero restores kHeartbeatLimit.
void SetIdleLimitForTest(std::chrono::milliseconds limit);

using Frame = std::shared_ptr<const std::string>;

// Whether the administrator of the token's claims may still act, or why not. Asked when a console
// connects and before each frame it sends is handled, off the I/O threads (it reads the database).
using AccountCheck = std::function<utility::AccountVerdict(const utility::UserClaims& claims)>;

// Threads that run the consoles' checks: a check waits out a stalled database, and the others
// go on beside it.
inline constexpr unsigned kCheckThreads = 16;

class Client : public std::enable_shared_from_this<Client> {
 public:
  // `now` in Unix seconds: the first heartbeat.
  Client(std::int64_t id, std::shared_ptr<http::WebSocket> c, utility::UserClaims claims, std::int64_t now,
         AccountCheck check);

  const std::int64_t Id;
  const utility::UserClaims& Claims() const { return claims_; }
  bool IsBroken() const { return isBroken_; }

  // Starts reading the console's frames and returns.
  void Handler();
  // Queues a frame without waiting: false when the client is broken, or when its queue is full,
  // which drops the client.
  bool Send(Frame frame);
  // Marks the client broken and drops its connection.
  void Drop();
  // Marks the client broken and closes its connection with a close frame of `code` and `reason`.
  void Close(http::CloseCode code, std::string_view reason);

 private:
  void Read();
  void OnFrame(Result<http::WebSocket::Message> frame);
  void Admit(ReqMsg r);
  void RunRequests();
  void HandlerReqMsg(const ReqMsg& r);
  void PlayerQuery(const ReqMsg& r);
  void Fail(std::string text);
  void WriteResp(Frame frame);
  void OnWritten(Result<void> written);
  // Marks the client broken and empties its queues; false when it already was.
  bool Break();

  const std::shared_ptr<http::WebSocket> c_;
  const utility::UserClaims claims_;
  const AccountCheck check_;
  std::atomic<std::int64_t> lastHeart_;
  std::atomic<bool> isBroken_{false};

  std::mutex lock_;  // guards what follows
  std::deque<Frame> msgChan_;
  bool writing_ = false;             // a write of msgChan_.front() is pending
  std::deque<ReqMsg> msgReq_;
  bool handling_ = false;            // the request task runs
  std::optional<ReqMsg> held_;       // read while msgReq_ was full; reading waits for room
};

}  // namespace plindor::ws
