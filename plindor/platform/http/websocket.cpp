#include "plindor/platform/http/websocket_impl.hpp"

#include "plindor/platform/http/peer_ended.hpp"

#include <boost/asio/post.hpp>
#include <fmt/format.h>

#include <future>

#include "plindor/platform/utf8.hpp"

namespace plindor::http {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;

namespace {

// Posts `step` to the connection's strand unless the connection has ended: false then. Posted
// under the end's lock, so a step goes to a context that the engine has not destroyed yet.
template <class Step>
bool PostUnlessEnded(WebSocket::Impl& impl, Step&& step) {
  std::lock_guard l(impl.end_mutex);
  if (impl.ended) return false;
  asio::post(impl.ws.get_executor(), std::forward<Step>(step));
  return true;
}

Error Closed() { return Error("websocket: connection closed"); }

// Runs `start` on the connection's strand and waits for the result it sets. A handler dropped
// unrun (the engine went away) breaks the promise, which reads as a closed connection.
template <class T, class Start>
Result<T> RunOnStrand(WebSocket::Impl& impl, Start start) {
  auto promise = std::make_shared<std::promise<Result<T>>>();
  auto future = promise->get_future();
  if (!PostUnlessEnded(impl, [&impl, promise, start = std::move(start)]() mutable { start(impl, promise); }))
    return std::unexpected(Closed());
  try {
    return future.get();
  } catch (const std::future_error&) {
    return std::unexpected(Closed());
  }
}

// Beyond this the read buffer is given back after the message, not kept for the connection's life.
constexpr std::size_t kKeptReadBuffer = 64 * 1024;

WebSocket::Message TakeMessage(WebSocket::Impl& impl) {
  WebSocket::Message m{impl.ws.got_text(), beast::buffers_to_string(impl.read_buffer.data())};
  impl.read_buffer.consume(impl.read_buffer.size());
  if (impl.read_buffer.capacity() > kKeptReadBuffer) impl.read_buffer.shrink_to_fit();
  return m;
}

websocket::close_reason ReasonOf(CloseCode code, std::string_view reason) {
  if (reason.size() > kMaxCloseReason) reason = reason.substr(0, CharacterStart(reason, kMaxCloseReason));
  return websocket::close_reason(static_cast<websocket::close_code>(code), beast::string_view(reason.data(), reason.size()));
}

void DisarmIdle(WebSocket::Impl& impl) {
  ++impl.idle_armed;
  impl.idle_timer.cancel();
}

// Starts the closing handshake; whether the peer answers, fails or times out, the connection ends
// with it (the library leaves the socket open when the handshake fails). On the strand.
void StartClose(const std::shared_ptr<WebSocket::Impl>& impl, const websocket::close_reason& why) {
  impl->ws.async_close(why, [impl](beast::error_code) { EndConnection(impl); });
}

// After a failed read or write: a connection the library has failed is of no further use. One
// that is closing ends when its close does.
void EndUnlessClosing(const std::shared_ptr<WebSocket::Impl>& impl) {
  if (!impl->closing.exchange(true)) EndConnection(impl);
}

// The idle close waits while a read does; on the strand.
void ArmIdle(const std::shared_ptr<WebSocket::Impl>& impl) {
  if (impl->idle_limit.count() <= 0 || impl->closing) return;
  std::uint64_t armed = ++impl->idle_armed;
  impl->idle_timer.expires_after(impl->idle_limit);
  impl->idle_timer.async_wait([impl, armed](beast::error_code ec) {
    if (ec || impl->idle_armed != armed || impl->closing.exchange(true)) return;
    impl->idle_closed = true;
    StartClose(impl, impl->idle_reason);
  });
}

std::string TooBig() {
  return fmt::format("websocket: message past {} bytes, closed with 1009 (message too big)", kMaxWebSocketMessage);
}

// Reads the next message part by part. The stream refuses one past the limit at the frame head
// that takes it there, before its payload is judged (1009, not 1007 for what the payload holds);
// its close then reads and drops the rest until the peer answers it (within the closing time
// limit): a peer still sending gets to read the close instead of a reset.
void ReadMessage(std::shared_ptr<WebSocket::Impl> impl, std::function<void(Result<WebSocket::Message>)> done) {
  WebSocket::Impl& i = *impl;
  std::size_t room = kMaxWebSocketMessage + 1 - i.read_buffer.size();
  i.ws.async_read_some(i.read_buffer, room, [impl = std::move(impl), done = std::move(done)](beast::error_code ec, std::size_t) mutable {
    if (ec) {
      // Told first, so that the holder hears why before the end itself.
      // Also when the peer left the close unanswered past the closing time: the read then fails
      // with the time-out's error.
      if (ec == websocket::error::message_too_big || impl->ws.next_layer().PastLimit()) {
        done(Fail(TooBig(), kClosedForPeer));
      } else if (impl->idle_closed) {
        done(Fail(fmt::format("websocket: nothing read for {} ms, closed with {} ({})", impl->idle_limit.count(),
                              impl->idle_reason.code,
                              std::string_view(impl->idle_reason.reason.data(), impl->idle_reason.reason.size())),
                     kClosedForPeer));
      } else {
        done(Fail("websocket: " + ec.message(), PeerCode(ec)));
      }
      return EndUnlessClosing(impl);
    }
    if (impl->read_buffer.size() > kMaxWebSocketMessage) {
      impl->read_buffer.clear();
      impl->read_buffer.shrink_to_fit();
      std::string why = TooBig();
      if (impl->closing.exchange(true)) return done(Fail(std::move(why), kClosedForPeer));
      auto& ws = impl->ws;
      ws.async_close(websocket::close_code::too_big,
                     [impl = std::move(impl), done = std::move(done), why = std::move(why)](beast::error_code) mutable {
                       done(Fail(std::move(why), kClosedForPeer));
                       EndConnection(impl);
                     });
      return;
    }
    if (!impl->ws.is_message_done()) return ReadMessage(std::move(impl), std::move(done));
    done(TakeMessage(*impl));
  });
}

}  // namespace

void EndConnection(const std::shared_ptr<WebSocket::Impl>& impl) {
  std::function<void()> told;
  {
    std::lock_guard l(impl->end_mutex);
    if (impl->ended) return;
    impl->ended = true;
    told = std::move(impl->on_end);
  }
  impl->closing = true;
  DisarmIdle(*impl);
  beast::get_lowest_layer(impl->ws).close();
  impl->lane = LaneLease();
  impl->counted.Release();
  impl->forwarded.Release();
  if (impl->set) impl->set->Remove(impl.get());
  if (told) told();
}

void WebSocketSet::EndAll() {
  std::vector<std::shared_ptr<WebSocket::Impl>> open;
  {
    std::lock_guard l(mu_);
    for (const auto& [key, weak] : live_)
      if (auto impl = weak.lock()) open.push_back(std::move(impl));
  }
  for (const auto& impl : open) EndConnection(impl);
}

WebSocket::WebSocket(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

WebSocket::~WebSocket() {
  if (impl_->closing.exchange(true)) return;
  PostUnlessEnded(*impl_, [impl = impl_] { StartClose(impl, websocket::close_code::normal); });
}

void WebSocket::OnEnd(std::function<void()> ended) {
  {
    std::lock_guard l(impl_->end_mutex);
    if (!impl_->ended) {
      impl_->on_end = std::move(ended);
      return;
    }
  }
  if (ended) ended();
}

Result<WebSocket::Message> WebSocket::Read() {
  std::lock_guard lock(impl_->read_mutex);
  return RunOnStrand<Message>(*impl_, [impl = impl_](Impl&, auto promise) {
    ReadMessage(impl, [promise](Result<Message> m) { promise->set_value(std::move(m)); });
  });
}

Result<void> WebSocket::Write(std::string_view data, bool text) {
  std::lock_guard lock(impl_->write_mutex);
  return RunOnStrand<void>(*impl_, [data, text, impl = impl_](Impl&, auto promise) {
    impl->ws.text(text);
    impl->ws.async_write(asio::buffer(data.data(), data.size()), [promise, impl](beast::error_code ec, std::size_t) {
      if (ec) {
        promise->set_value(std::unexpected(Error("websocket: " + ec.message(), PeerCode(ec))));
        return EndUnlessClosing(impl);
      }
      promise->set_value({});
    });
  });
}

void WebSocket::AsyncRead(std::function<void(Result<Message>)> done) {
  auto told = std::make_shared<std::function<void(Result<Message>)>>(std::move(done));
  bool posted = PostUnlessEnded(*impl_, [impl = impl_, told]() mutable {
    ArmIdle(impl);
    WebSocket::Impl& i = *impl;
    ReadMessage(std::move(impl), [&i, told](Result<Message> m) {
      DisarmIdle(i);
      (*told)(std::move(m));
    });
  });
  if (!posted) (*told)(std::unexpected(Closed()));
}

void WebSocket::AsyncWrite(std::shared_ptr<const std::string> text, std::function<void(Result<void>)> done) {
  auto told = std::make_shared<std::function<void(Result<void>)>>(std::move(done));
  bool posted = PostUnlessEnded(*impl_, [impl = impl_, text = std::move(text), told]() mutable {
    impl->ws.text(true);
    auto buffer = asio::buffer(text->data(), text->size());
    impl->ws.async_write(buffer, [impl, text = std::move(text), told](beast::error_code ec, std::size_t) {
      if (ec) {
        (*told)(std::unexpected(Error("websocket: " + ec.message(), PeerCode(ec))));
        return EndUnlessClosing(impl);
      }
      (*told)({});
    });
  });
  if (!posted) (*told)(std::unexpected(Closed()));
}

std::size_t WebSocket::ReadBufferCapacity() {
  auto r = RunOnStrand<std::size_t>(*impl_, [](Impl& impl, auto promise) {
    promise->set_value(impl.read_buffer.capacity());
  });
  return r ? *r : 0;
}

void WebSocket::CloseAsync(CloseCode code, std::string_view reason) {
  if (impl_->closing.exchange(true)) return;
  PostUnlessEnded(*impl_, [impl = impl_, why = ReasonOf(code, reason)] { StartClose(impl, why); });
}

void WebSocket::Abort() {
  impl_->closing = true;
  PostUnlessEnded(*impl_, [impl = impl_] { EndConnection(impl); });
}

void WebSocket::SetIdleTimeout(std::chrono::milliseconds limit, CloseCode code, std::string_view reason) {
  PostUnlessEnded(*impl_, [impl = impl_, limit, why = ReasonOf(code, reason)] {
    impl->idle_limit = limit;
    impl->idle_reason = why;
  });
}

const std::string& WebSocket::RemoteAddress() const { return impl_->remote; }

void WebSocket::Close() {
  if (impl_->closing.exchange(true)) return;
  (void)RunOnStrand<void>(*impl_, [impl = impl_](Impl&, auto promise) {
    impl->ws.async_close(websocket::close_code::normal, [promise, impl](beast::error_code) {
      EndConnection(impl);
      promise->set_value({});
    });
  });
}

}  // namespace plindor::http
