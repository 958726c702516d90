// Inside of WebSocket, shared by the engine (which makes it after the handshake) and the
// connection code. Only platform/http's sources include this: it brings in Beast.
#pragma once

#include "plindor/platform/http/websocket.hpp"

#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include <atomic>
#include <mutex>
#include <string>

namespace plindor::http {

struct WebSocket::Impl {
  // The message limit is kept by the reads (kMaxWebSocketMessage), not by the stream's own, which
  // would refuse a long frame at its header and drop the connection under a peer still sending.
  explicit Impl(boost::beast::websocket::stream<boost::beast::tcp_stream> s) : ws(std::move(s)) {
    ws.read_message_max(0);
  }
  boost::beast::websocket::stream<boost::beast::tcp_stream> ws;  // used on its strand only
  boost::beast::flat_buffer read_buffer;
  std::mutex read_mutex;   // one reader at a time
  std::mutex write_mutex;  // one write at a time
  std::atomic<bool> closing{false};
  std::string remote;  // "host:port" of the peer
};

}  // namespace plindor::http
