// One websocket connection taken over from a request (Context::Upgrade). Read and Write block the
// calling thread; one thread may read while others write, and each write goes out whole before
// the next. The Async forms hold no thread while they wait, for connections that sit idle for
// long. Safe to share between threads.
#pragma once

#include "plindor/platform/error.hpp"

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace plindor::http {

// The largest message a peer may send (a console sends heartbeats and player ids). A longer one
// fails the read and closes the connection with 1009, "message too big", before its payload is
// held.
inline constexpr std::size_t kMaxWebSocketMessage = 64 * 1024;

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
  // Starts the closing handshake and returns.
  void CloseAsync();
  // Drops the TCP connection at once; pending operations end with an error.
  void Abort();
  // From the next read on, the connection is dropped (the pending read ends with an error) once
  // `limit` has passed since a read started and no other read has started since; a peer that
  // sends nothing keeps the read waiting. A deaf peer so frees its socket.
  void SetIdleTimeout(std::chrono::milliseconds limit);
  // The peer as "host:port".
  const std::string& RemoteAddress() const;
  // Bytes held for reading between messages; a large message's room is not kept.
  std::size_t ReadBufferCapacity();

 private:
  std::shared_ptr<Impl> impl_;
};

// Gets the connection on a worker thread once the handshake is done; it should hand the
// connection to threads of its own (or to the Async forms) and return.
using WebSocketHandler = std::function<void(std::shared_ptr<WebSocket>)>;
// Told why a request could not become a websocket (after which it is answered with an error).
using UpgradeFailure = std::function<void(const Error&)>;

}  // namespace plindor::http
