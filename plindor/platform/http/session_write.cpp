#include "plindor/platform/http/session.hpp"

#include "plindor/platform/http/answer_head.hpp"
#include "plindor/platform/narrow.hpp"

#include <boost/asio/write.hpp>

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

namespace plindor::http {

std::array<asio::const_buffer, 2> Session::Rest(std::string_view head, std::string_view body, std::size_t sent) {
  if (sent < head.size()) return {asio::buffer(head.data() + sent, head.size() - sent), asio::buffer(body.data(), body.size())};
  sent -= head.size();
  return {asio::buffer(body.data() + sent, body.size() - sent), asio::const_buffer()};
}

// Runs on the thread that ran the chain. Once the close watch has ended no operation of this
// connection is pending, so the answer goes out from here; only what the socket does not take at
// once is left to the I/O threads. That spares a thread hop per request.
void Session::Write(Context& c) {
  EndWatch();
  // Only a websocket keeps its place among the proxy's client's connections: every other answer
  // leaves the connection free to carry the proxy's clients in turn.
  if (!(c.UpgradeHandler() && upgrade_req_)) forwarded_.Release();
  if (!FinishProbe()) return Close();
  if (c.Streamed()) {
    if (c.StreamComplete()) return AfterAnswer(stream_keep_);
    return Close();  // the client sees a body cut short, not a wrong answer
  }
  if (c.UpgradeHandler()) {
    if (upgrade_req_) return TakeOver(c.UpgradeHandler(), c.UpgradeFailureHandler());
    if (c.UpgradeFailureHandler()) c.UpgradeFailureHandler()(Error("websocket: not a websocket handshake"));
    c.Data(400, "text/plain; charset=utf-8", "400 Bad Request: not a websocket handshake");
  }
  Answer& a = c.MutableAns();
  bool keep = keep_alive_ && !beast::iequals(a.headers.Get("Connection"), "close");
  auto status = static_cast<bhttp::status>(a.status);
  if (!a.file.empty()) {
    bhttp::file_body::value_type file;
    beast::error_code ec;
    file.open(a.file.c_str(), beast::file_mode::scan, ec);
    if (!ec) {
      if (head_) {
        bhttp::response<bhttp::empty_body> res{status, version_};
        ApplyAnswer(res, a, keep);
        res.content_length(file.size());
        return Send(bhttp::message_generator(std::move(res)), keep);
      }
      bhttp::response<bhttp::file_body> res{status, version_, std::move(file)};
      ApplyAnswer(res, a, keep);
      res.prepare_payload();
      return Send(bhttp::message_generator(std::move(res)), keep);
    }
    Context missing;
    NotFound(missing);
    return WriteString(missing.MutableAns(), keep);
  }
  WriteString(a, keep);
}

std::unique_ptr<BodyStream> Session::StartStream(const Answer& a, std::uint64_t length) {
  EndWatch();  // the stream writes the socket from this thread from now on
  stream_keep_ = keep_alive_ && !beast::iequals(a.headers.Get("Connection"), "close");
  std::string head;
  if (FinishProbe()) RenderHead(head, a, version_, stream_keep_, length);
  auto out = std::make_unique<SocketStream>(*this, head_);
  out->Head(head);
  return out;
}

// All of `bytes` on the non-blocking socket; false once the socket took nothing for the write
// idle time.
bool Session::WriteNow(std::string_view bytes) {
  auto& socket = stream_.socket();
  auto deadline = std::chrono::steady_clock::now() + Options().write_idle_timeout;
  while (!bytes.empty()) {
    beast::error_code ec;
    std::size_t n = socket.write_some(asio::buffer(bytes.data(), bytes.size()), ec);
    if (!ec) {
      bytes.remove_prefix(n);
      deadline = std::chrono::steady_clock::now() + Options().write_idle_timeout;
      continue;
    }
    if (ec != asio::error::would_block && ec != asio::error::try_again) return false;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{socket.native_handle(), POLLOUT, 0};
    // A second at a time: the loop checks the deadline again, whatever the idle time is set to.
    const int wait = *Narrow<int>(std::min<std::int64_t>(left.count(), 1000));
    if (::poll(&p, 1, wait) < 0 && errno != EINTR) return false;
  }
  return true;
}

void Session::WriteString(const Answer& a, bool keep) {
  auto status = static_cast<bhttp::status>(a.status);
  // These answers have no body: one set by mistake would be read as the next answer.
  bool no_body = bhttp::to_status_class(status) == bhttp::status_class::informational ||
                 status == bhttp::status::no_content || status == bhttp::status::not_modified;
  std::uint64_t length = no_body ? 0 : a.body.size();
  RenderHead(head_text_, a, version_, keep, length);
  // The body stays with the answer: the work after the answer still reads it.
  SendGathered(head_text_, head_ || no_body ? std::string_view() : std::string_view(a.body), keep);
}

// The header and the body of an answer held in memory, sent together: one system call and one
// segment where the serializer would hand them out one at a time.
void Session::SendGathered(std::string_view head, std::string_view body, bool keep) {
  const std::size_t total = head.size() + body.size();
  std::size_t sent = 0;
  beast::error_code ec;
  while (sent < total) {
    std::size_t n = stream_.socket().write_some(Rest(head, body, sent), ec);
    if (ec) break;
    sent += n;
  }
  if (sent == total) return AfterAnswer(keep);
  if (ec != asio::error::would_block && ec != asio::error::try_again) return Close();
  auto out = std::make_shared<Outgoing>();
  auto rest = Rest(head, body, sent);
  // Past the budget the rest is written from here: the worker, and so the client's turn, waits
  // for the client to read. An I/O thread never waits so.
  out->lease = BodyBudget::Lease(engine_.answers, KeyedAddress{client_key_});
  bool held = out->lease.Resize(total - sent) == BodyBudget::Fit::kYes;
  if (!held && !t_io_thread) {
    std::string_view first(static_cast<const char*>(rest[0].data()), rest[0].size());
    std::string_view second(static_cast<const char*>(rest[1].data()), rest[1].size());
    if (WriteNow(first) && WriteNow(second)) return AfterAnswer(keep);
    return Close();
  }
  out->head.assign(static_cast<const char*>(rest[0].data()), rest[0].size());
  out->body.assign(static_cast<const char*>(rest[1].data()), rest[1].size());
  SendRest(std::move(out), keep);
}

// Each piece the socket takes gives the client the write idle time again, so an answer of any
// size goes out to a client that reads, and one that stops reading is cut after that time.
void Session::SendRest(std::shared_ptr<Outgoing> out, bool keep) {
  Deadline(Options().write_idle_timeout);
  auto pending = out->Pending();
  stream_.async_write_some(pending, [self = shared_from_this(), out = std::move(out), keep](beast::error_code ec,
                                                                                           std::size_t n) mutable {
    self->Guarded([&] {
      if (ec) return self->Close();
      out->sent += n;
      if (out->Done()) return self->AfterAnswer(keep);
      self->SendRest(std::move(out), keep);
    });
  });
}

void Session::Send(bhttp::message_generator msg, bool keep) {
  beast::error_code ec;
  while (!msg.is_done()) {
    auto buffers = msg.prepare(ec);
    if (ec) break;
    std::size_t n = stream_.socket().write_some(buffers, ec);
    if (ec) break;
    msg.consume(n);
  }
  if (msg.is_done()) return AfterAnswer(keep);
  if (ec != asio::error::would_block && ec != asio::error::try_again) return Close();
  SendPieces(std::make_shared<bhttp::message_generator>(std::move(msg)), keep);
}

// A file's answer a piece at a time, as SendRest sends the rest of one held in memory.
void Session::SendPieces(std::shared_ptr<bhttp::message_generator> msg, bool keep) {
  beast::error_code ec;
  auto buffers = msg->prepare(ec);
  if (ec) return Close();
  Deadline(Options().write_idle_timeout);
  stream_.async_write_some(buffers, [self = shared_from_this(), msg = std::move(msg), keep](beast::error_code ec,
                                                                                          std::size_t n) mutable {
    self->Guarded([&] {
      if (ec) return self->Close();
      msg->consume(n);
      if (msg->is_done()) return self->AfterAnswer(keep);
      self->SendPieces(std::move(msg), keep);
    });
  });
}

// The read tried at once after an answer mostly finds nothing yet; waiting for input instead
// would cost the reactor a registration change per request, no cheaper than that read.
void Session::AfterAnswer(bool keep) {
  if (!keep) return Shutdown();
  ReadHeader();
}

}  // namespace plindor::http
