/*
 * Sorts a connection's error codes into the peer's leaving, the peer's protocol faults and
 * everything else.
 */
#include "plindor/platform/http/peer_ended.hpp"

#include "plindor/platform/http/websocket.hpp"

#include <boost/asio/error.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/websocket/error.hpp>

namespace plindor::http {

bool EndedByPeer(const boost::system::error_code& ec) {
  namespace asio = boost::asio;
  namespace beast = boost::beast;
  // Two timeouts are listed because they differ in source: Beast's comes from its stream's own
  // timer, Asio's timed_out from the system's socket.
  return ec == beast::websocket::error::closed || ec == beast::http::error::end_of_stream ||
         ec == beast::http::error::partial_message || ec == beast::error::timeout || ec == asio::error::eof ||
         ec == asio::error::connection_reset || ec == asio::error::connection_aborted ||
         ec == asio::error::broken_pipe || ec == asio::error::not_connected || ec == asio::error::timed_out ||
         ec == asio::error::operation_aborted || ec == asio::error::bad_descriptor ||
         ec == asio::error::shut_down;
}

bool BrokeWebSocketProtocol(const boost::system::error_code& ec) {
  namespace websocket = boost::beast::websocket;
  // These are conditions, not single codes: each matches a whole group of Beast's websocket
  // errors, so the separate frame and handshake errors need no list here.
  return ec == websocket::condition::protocol_violation || ec == websocket::condition::handshake_failed;
}

// An error in neither group gives 0.
int PeerCode(const boost::system::error_code& ec) {
  if (EndedByPeer(ec)) return kEndedByPeer;
  return BrokeWebSocketProtocol(ec) ? kClosedForPeer : 0;
}

}  // namespace plindor::http
