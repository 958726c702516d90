// Which I/O errors are a client's own ending or fault (logged at warn or below), and which are
// for an operator to look into.
#include "plindor/platform/http/peer_ended.hpp"
#include "plindor/platform/http/websocket.hpp"

#include <boost/asio/error.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/websocket/error.hpp>
#include <gtest/gtest.h>

namespace plindor::http {
namespace {

// Both functions get bare error codes with no connection behind them, so the table fixes the
// sorting itself: a row must come out under exactly the code it names.
TEST(PeerEnded, EveryWayAClientEndsOrBreaksAConnectionIsItsOwn) {
  namespace asio = boost::asio;
  namespace beast = boost::beast;
  struct Case {
    // Converted implicitly from the Asio and Beast enums, which keeps the category beside the
    // number: equal numbers of two categories stay different errors.
    boost::system::error_code ec;
    // 0 marks an error that is neither the client's ending nor its fault, such as no_descriptors.
    // bad_target is expected there too, so being an HTTP error isn't enough.
    int code;
  } cases[] = {
      {beast::websocket::error::closed, kEndedByPeer},
      {asio::error::eof, kEndedByPeer},
      {asio::error::connection_reset, kEndedByPeer},
      {asio::error::connection_aborted, kEndedByPeer},
      {asio::error::broken_pipe, kEndedByPeer},
      {asio::error::not_connected, kEndedByPeer},
      {asio::error::timed_out, kEndedByPeer},
      {asio::error::operation_aborted, kEndedByPeer},
      {asio::error::bad_descriptor, kEndedByPeer},
      {beast::error::timeout, kEndedByPeer},
      {beast::http::error::end_of_stream, kEndedByPeer},
      {beast::http::error::partial_message, kEndedByPeer},
      {beast::websocket::error::bad_opcode, kClosedForPeer},
      {beast::websocket::error::bad_unmasked_frame, kClosedForPeer},
      {beast::websocket::error::bad_close_code, kClosedForPeer},
      {beast::websocket::error::bad_frame_payload, kClosedForPeer},
      {beast::websocket::error::no_upgrade, kClosedForPeer},
      {asio::error::no_buffer_space, 0},
      {asio::error::no_descriptors, 0},
      {asio::error::access_denied, 0},
      {beast::http::error::bad_target, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PeerCode(c.ec), c.code) << c.ec.message();
    // Narrower than a nonzero PeerCode: bad_opcode gives kClosedForPeer, so EndedByPeer must be
    // false for it.
    EXPECT_EQ(EndedByPeer(c.ec), c.code == kEndedByPeer) << c.ec.message();
  }
}

}  // namespace
}  // namespace plindor::http
