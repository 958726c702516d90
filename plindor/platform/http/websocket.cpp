#include "plindor/platform/http/websocket_impl.hpp"

#include <boost/asio/post.hpp>
#include <fmt/format.h>

#include <future>

#include "plindor/platform/utf8.hpp"

namespace plindor::http {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;

namespace {

// Runs `start` on the connection's strand and waits for the result it sets. A handler dropped
// unrun (the engine went away) breaks the promise, which reads as a closed connection.
template <class T, class Start>
Result<T> RunOnStrand(WebSocket::Impl& impl, Start start) {
  auto promise = std::make_shared<std::promise<Result<T>>>();
  auto future = promise->get_future();
  asio::post(impl.ws.get_executor(), [&impl, promise, start = std::move(start)]() mutable { start(impl, promise); });
  try {
    return future.get();
  } catch (const std::future_error&) {
    return std::unexpected(Error("websocket: connection closed"));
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

// The idle close waits while a read does; on the strand.
void ArmIdle(const std::shared_ptr<WebSocket::Impl>& impl) {
  if (impl->idle_limit.count() <= 0 || impl->closing) return;
  std::uint64_t armed = ++impl->idle_armed;
  impl->idle_timer.expires_after(impl->idle_limit);
  impl->idle_timer.async_wait([impl, armed](beast::error_code ec) {
    if (ec || impl->idle_armed != armed || impl->closing.exchange(true)) return;
    impl->idle_closed = true;
    impl->ws.async_close(impl->idle_reason, [impl](beast::error_code) {});
  });
}

void DisarmIdle(WebSocket::Impl& impl) {
  ++impl.idle_armed;
  impl.idle_timer.cancel();
}

// Reads the next message part by part, so that one past the limit is refused once that much of it
// came. Its close (1009) then reads and drops the rest until the peer answers it (within the
// closing time limit): a peer still sending gets to read the close instead of a reset.
void ReadMessage(std::shared_ptr<WebSocket::Impl> impl, std::function<void(Result<WebSocket::Message>)> done) {
  WebSocket::Impl& i = *impl;
  std::size_t room = kMaxWebSocketMessage + 1 - i.read_buffer.size();
  i.ws.async_read_some(i.read_buffer, room, [impl = std::move(impl), done = std::move(done)](beast::error_code ec, std::size_t) mutable {
    if (ec) {
      if (impl->idle_closed) {
        return done(Fail(fmt::format("websocket: nothing read for {} ms, closed with {} ({})", impl->idle_limit.count(),
                                     impl->idle_reason.code,
                                     std::string_view(impl->idle_reason.reason.data(), impl->idle_reason.reason.size()))));
      }
      return done(Fail("websocket: " + ec.message()));
    }
    if (impl->read_buffer.size() > kMaxWebSocketMessage) {
      impl->read_buffer.clear();
      impl->read_buffer.shrink_to_fit();
      std::string why = fmt::format("websocket: message past {} bytes, closed with 1009 (message too big)", kMaxWebSocketMessage);
      if (impl->closing.exchange(true)) return done(Fail(std::move(why)));
      auto& ws = impl->ws;
      ws.async_close(websocket::close_code::too_big,
                     [impl = std::move(impl), done = std::move(done), why = std::move(why)](beast::error_code) mutable {
                       done(Fail(std::move(why)));
                     });
      return;
    }
    if (!impl->ws.is_message_done()) return ReadMessage(std::move(impl), std::move(done));
    done(TakeMessage(*impl));
  });
}

}  // namespace

WebSocket::WebSocket(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

WebSocket::~WebSocket() {
  if (impl_->closing.exchange(true)) return;
  asio::post(impl_->ws.get_executor(), [impl = impl_] {
    impl->ws.async_close(websocket::close_code::normal, [impl](beast::error_code) {});
  });
}

Result<WebSocket::Message> WebSocket::Read() {
  std::lock_guard lock(impl_->read_mutex);
  return RunOnStrand<Message>(*impl_, [impl = impl_](Impl&, auto promise) {
    ReadMessage(impl, [promise](Result<Message> m) { promise->set_value(std::move(m)); });
  });
}

Result<void> WebSocket::Write(std::string_view data, bool text) {
  std::lock_guard lock(impl_->write_mutex);
  return RunOnStrand<void>(*impl_, [data, text](Impl& impl, auto promise) {
    impl.ws.text(text);
    impl.ws.async_write(asio::buffer(data.data(), data.size()), [promise](beast::error_code ec, std::size_t) {
      if (ec) return promise->set_value(std::unexpected(Error("websocket: " + ec.message())));
      promise->set_value({});
    });
  });
}

void WebSocket::AsyncRead(std::function<void(Result<Message>)> done) {
  asio::post(impl_->ws.get_executor(), [impl = impl_, done = std::move(done)]() mutable {
    ArmIdle(impl);
    WebSocket::Impl& i = *impl;
    ReadMessage(std::move(impl), [&i, done = std::move(done)](Result<Message> m) {
      DisarmIdle(i);
      done(std::move(m));
    });
  });
}

void WebSocket::AsyncWrite(std::shared_ptr<const std::string> text, std::function<void(Result<void>)> done) {
  asio::post(impl_->ws.get_executor(), [impl = impl_, text = std::move(text), done = std::move(done)]() mutable {
    impl->ws.text(true);
    auto buffer = asio::buffer(text->data(), text->size());
    impl->ws.async_write(buffer, [impl, text = std::move(text), done = std::move(done)](beast::error_code ec, std::size_t) {
      if (ec) return done(std::unexpected(Error("websocket: " + ec.message())));
      done({});
    });
  });
}

std::size_t WebSocket::ReadBufferCapacity() {
  auto r = RunOnStrand<std::size_t>(*impl_, [](Impl& impl, auto promise) {
    promise->set_value(impl.read_buffer.capacity());
  });
  return r ? *r : 0;
}

void WebSocket::CloseAsync(CloseCode code, std::string_view reason) {
  if (impl_->closing.exchange(true)) return;
  asio::post(impl_->ws.get_executor(), [impl = impl_, why = ReasonOf(code, reason)] {
    impl->ws.async_close(why, [impl](beast::error_code) {});
  });
}

void WebSocket::Abort() {
  impl_->closing = true;
  asio::post(impl_->ws.get_executor(), [impl = impl_] { beast::get_lowest_layer(impl->ws).close(); });
}

void WebSocket::SetIdleTimeout(std::chrono::milliseconds limit, CloseCode code, std::string_view reason) {
  asio::post(impl_->ws.get_executor(), [impl = impl_, limit, why = ReasonOf(code, reason)] {
    impl->idle_limit = limit;
    impl->idle_reason = why;
  });
}

const std::string& WebSocket::RemoteAddress() const { return impl_->remote; }

void WebSocket::Close() {
  if (impl_->closing.exchange(true)) return;
  (void)RunOnStrand<void>(*impl_, [](Impl& impl, auto promise) {
    impl.ws.async_close(websocket::close_code::normal, [promise](beast::error_code) { promise->set_value({}); });
  });
}

}  // namespace plindor::http
