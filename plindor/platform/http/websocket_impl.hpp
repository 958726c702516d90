// Inside of WebSocket, shared by the engine (which makes it after the handshake) and the
// connection code. Only platform/http's sources include this: it brings in Beast.
#pragma once

#include "plindor/platform/http/close_code_filter.hpp"
#include "plindor/platform/http/connection_counts.hpp"
#include "plindor/platform/http/io_lanes.hpp"
#include "plindor/platform/http/websocket.hpp"
#include "plindor/platform/http/websocket_set.hpp"

#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

namespace plindor::http {

struct WebSocket::Impl {
  // A message past kMaxWebSocketMessage is refused at the frame head that announces it, whatever
  // its payload holds: the stream closes with 1009 and its teardown (CloseCodeFilter's) reads and
  // drops the rest until the peer ends its side or the closing time runs out.
  explicit Impl(boost::beast::tcp_stream s) : ws(std::move(s), kMaxWebSocketMessage), idle_timer(ws.get_executor()) {
    ws.read_message_max(kMaxWebSocketMessage);
  }
  ~Impl() {
    if (set && !ended) set->Remove(this);
  }
  boost::beast::websocket::stream<CloseCodeFilter> ws;  // used on its strand only
  LaneLease lane;  // the connection's place on its lane
  ConnectionCounts::Lease counted;  // and among its address's open connections
  ConnectionCounts::Lease forwarded;  // through a trusted proxy: among its forwarded client's
  boost::beast::flat_buffer read_buffer;
  // The idle close (SetIdleTimeout), armed while an AsyncRead waits; on the strand only.
  boost::asio::steady_timer idle_timer;
  std::chrono::milliseconds idle_limit{0};  // 0: none
  boost::beast::websocket::close_reason idle_reason;
  std::uint64_t idle_armed = 0;  // counts arms and disarms: a wait that fired late finds it moved on
  bool idle_closed = false;      // the idle close started the closing handshake
  std::mutex read_mutex;   // one reader at a time
  std::mutex write_mutex;  // one write at a time
  std::atomic<bool> closing{false};
  std::string remote;  // "host:port" of the peer
  WebSocketSet* set = nullptr;  // the engine's, which outlives every connection it has not ended

  // The end (EndConnection): the socket closed, the leases and the idle timer given back, and the
  // holder told. Once ended, nothing more is posted to the strand, whose context may be gone.
  std::mutex end_mutex;
  bool ended = false;               // under end_mutex
  std::function<void()> on_end;     // under end_mutex
};

// Ends the connection once: closes the socket, gives back its place on its lane and among its
// address's connections, cancels the idle close and runs the OnEnd callback. On the strand, or
// once no thread runs the context any more.
void EndConnection(const std::shared_ptr<WebSocket::Impl>& impl);

}  // namespace plindor::http
