// A websocket client for tests over loopback: handshake with extra header fields, text frames in
// and out, a time limit on every wait, and a way to stop reading altogether (a small receive
// buffer, so that what the server sends piles up on its side). One per thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

// How many sockets the test's process holds (its descriptors that are sockets, not the I/O
// contexts' own): a connection that was given back holds none.
std::size_t OpenSockets();

class WsClient {
 public:
  WsClient();
  ~WsClient();
  WsClient(const WsClient&) = delete;
  WsClient& operator=(const WsClient&) = delete;

  // Connects to ws://127.0.0.1:<port><target>; `receive_buffer` > 0 sets SO_RCVBUF first.
  bool Connect(int port, const std::string& target, const std::vector<std::pair<std::string, std::string>>& headers = {},
               int receive_buffer = 0);
  bool Send(const std::string& text);
  // Ends the connection from this side: with a close frame (then waits for the peer's), with the
  // end of the stream and no close frame, or with a reset.
  enum class Leave { kCloseFrame, kEndOfStream, kReset };
  void End(Leave how);
  // The next message; nothing when the time ran out or the connection ended (then closed()).
  std::optional<std::string> Read(std::chrono::milliseconds timeout = std::chrono::seconds(5));
  // True when the connection ends within the time; messages that arrive first are skipped.
  bool WaitClosed(std::chrono::milliseconds timeout);
  bool closed() const;
  // The code of the peer's close frame once closed (1009: message too big); 0 without one.
  int close_code() const;
  // The reason of the peer's close frame once closed; empty without one.
  std::string close_reason() const;
  const std::string& error() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace testsupport
