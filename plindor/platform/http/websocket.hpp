// One websocket connection taken over from a request (Context::Upgrade). Read and Write block the
// calling thread; one thread may read while others write, and each write goes out whole before
// the next. The Async forms hold no thread while they wait, for connections that sit idle for
// long. Safe to share between threads.
#pragma once

#include "plindor/platform/error.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace plindor::http {

// The largest message a peer may send (a console sends heartbeats and player ids). A longer one
// fails the read and closes the connection with 1009, "message too big", before its payload is
// held.
inline constexpr std::size_t kMaxWebSocketMessage = 64 * 1024;

// Codes of a close frame (RFC 6455 §7.4.1) that tell a peer why it was closed.
enum class CloseCode : std::uint16_t {
  Normal = 1000,
  GoingAway = 1001,
  BadData = 1007,     // a message that can't be decoded
  Policy = 1008,      // the peer may no longer use the connection
  TooBig = 1009,
  ServerError = 1011,
  TryAgainLater = 1013,  // a condition of the server's that passes: the peer may come back
};
// The room a close frame has for its reason; a longer one is cut before a split UTF-8 character.
inline constexpr std::size_t kMaxCloseReason = 123;
// The code of a read's or write's error when the peer ended the connection itself (its close
// frame, the end of its stream or a reset: EndedByPeer), not a fault of the connection or of what it sent.
inline constexpr int kEndedByPeer = 1;
// The code of a read's error when the connection was closed for what the peer did: a message past
// kMaxWebSocketMessage, or silence past the idle time. The peer's fault, not the back end's.
inline constexpr int kClosedForPeer = 2;

class WebSocket {
 public:
  struct Message {
    bool text = true;
    std::string data;
  };
  struct Impl;  // defined with the connection code

  explicit WebSocket(std::shared_ptr<Impl> impl);
  ~WebSocket();  // starts closing when not closed yet; does not wait
  WebSocket(const WebSocket&) = delete;
  WebSocket& operator=(const WebSocket&) = delete;

  // The next whole message; an error once the peer closed, the connection failed or the message
  // was past kMaxWebSocketMessage.
  Result<Message> Read();
  Result<void> Write(std::string_view data, bool text = true);
  // Sends the close frame and waits (a few seconds at most) for the peer's.
  void Close();

  // `done` runs on an I/O thread of the engine and must not block. At most one AsyncRead and
  // one AsyncWrite may be pending at a time; do not mix them with Read and Write.
  void AsyncRead(std::function<void(Result<Message>)> done);
  // One text frame.
  void AsyncWrite(std::shared_ptr<const std::string> text, std::function<void(Result<void>)> done);
  // Starts the closing handshake with `code` and `reason` and returns; the peer's answer is awaited
  // a few seconds at most. Pending operations end with an error.
  void CloseAsync(CloseCode code = CloseCode::Normal, std::string_view reason = {});
  // Drops the TCP connection at once; pending operations end with an error.
  void Abort();
  // From the next AsyncRead on, the connection is closed with `code` and `reason` once `limit` has
  // passed while a read waited for a message; the pending read then ends with an error that says
  // so. A deaf peer so frees its socket, and a live one learns why it was closed.
  void SetIdleTimeout(std::chrono::milliseconds limit, CloseCode code = CloseCode::Normal,
                      std::string_view reason = {});
  // `ended` runs once when the connection is over and its socket closed: a failed read or write,
  // a finished or failed close, an Abort, or the engine's Stop. At once when it is over already.
  // It may run on an I/O thread and must not block. A connection that is over no longer holds its
  // socket, its place among its address's connections or a timer, however long this object lives.
  void OnEnd(std::function<void()> ended);
  // The peer as "host:port".
  const std::string& RemoteAddress() const;
  // Bytes held for reading between messages; a large message's room is not kept.
  std::size_t ReadBufferCapacity();

 private:
  std::shared_ptr<Impl> impl_;
};

// Gets the connection on a worker thread once the handshake is done, outside the heavy turns and
// the cheap lane's count: it must not block (what it needs to read, such as an account, belongs
// in the handshake's chain), and should hand the connection to threads of its own (or to the
// Async forms) and return.
using WebSocketHandler = std::function<void(std::shared_ptr<WebSocket>)>;
// Told why a request could not become a websocket (after which it is answered with an error).
using UpgradeFailure = std::function<void(const Error&)>;

}  // namespace plindor::http
