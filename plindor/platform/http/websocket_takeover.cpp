#include "plindor/platform/http/session.hpp"

#include "plindor/platform/http/peer_ended.hpp"
#include "plindor/platform/http/websocket_impl.hpp"

#include <boost/asio/post.hpp>

namespace plindor::http {

// The connection leaves this session for good: handshake, then the handler on a worker.
void Session::TakeOver(WebSocketHandler on_open, UpgradeFailure on_fail) {
  namespace ws = beast::websocket;
  stopped_ = true;  // the stream leaves: the watch must not touch it
  beast::error_code peer_ec;
  tcp::endpoint peer = stream_.socket().remote_endpoint(peer_ec);
  auto impl = std::make_shared<WebSocket::Impl>(std::move(stream_));
  impl->lane = std::move(lane_);
  impl->counted = std::move(counted_);
  impl->forwarded = std::move(forwarded_);
  impl->set = &engine_.websockets;
  engine_.websockets.Add(impl);
  if (!peer_ec) {
    std::string host = peer.address().to_string();
    impl->remote = (peer.address().is_v6() ? "[" + host + "]" : host) + ":" + std::to_string(peer.port());
  }
  impl->ws.set_option(ws::stream_base::timeout{ws::stream_base::none(), ws::stream_base::none(), false});
  auto req = std::make_shared<bhttp::request<bhttp::empty_body>>(std::move(*upgrade_req_));
  Engine::Impl& engine = engine_;
  asio::post(impl->ws.get_executor(), [impl, req, on_open = std::move(on_open), on_fail = std::move(on_fail),
                                        &engine]() mutable {
    impl->ws.async_accept(*req, [impl, req, on_open = std::move(on_open), on_fail = std::move(on_fail),
                                 &engine](beast::error_code ec) mutable {
      log::RequestScope scope;  // what a handshake logs is bounded in rate, as a request's lines are
      if (ec) {
        if (on_fail) on_fail(Error("websocket: " + ec.message(), PeerCode(ec)));
        return;
      }
      // Bounds the closing handshake; liveness is the handler's business.
      impl->ws.set_option(ws::stream_base::timeout{std::chrono::seconds(5), ws::stream_base::none(), false});
      engine.pool->Post([impl, on_open = std::move(on_open)] {
        log::RequestScope scope;
        try {
          on_open(std::make_shared<WebSocket>(impl));
        } catch (const std::exception& e) {
          log::Error("http: websocket handler failed: {}", e.what());
        }
      });
    });
  });
}

}  // namespace plindor::http
