/*
 * Gives blocking websocket calls with time limits, built on an asynchronous read that can outlast
 * the wait that started it. Read and WaitClosed both go through Impl::Wait, while connecting,
 * sending and closing use Beast's synchronous calls and take failures as error codes. They share
 * the closed flag: once a read fails or End is called it stays set, and no further read starts.
 * Connect has to succeed before messages can pass.
 */
#include "tests/support/ws_client.hpp"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include <filesystem>

namespace testsupport {

namespace asio = boost::asio;
namespace beast = boost::beast;
using tcp = asio::ip::tcp;

struct WsClient::Impl {
  asio::io_context ioc;
  beast::websocket::stream<tcp::socket> ws{ioc};
  beast::flat_buffer buffer;
  bool reading = false;  // a read left pending by a wait that ran out
  bool done = false;
  beast::error_code ec;
  bool closed = false;
  std::string error;

  // Runs the pending read until it completes or the time runs out.
  bool Wait(std::chrono::milliseconds timeout) {
    // A read left over from an earlier wait is resumed rather than started again: a Beast stream
    // allows one outstanding read at a time, and its handler still fills the same buffer.
    if (!reading) {
      reading = true;
      done = false;
      ws.async_read(buffer, [this](beast::error_code e, std::size_t) {
        ec = e;
        done = true;
        reading = false;
      });
    }
    // The context stops when it runs out of work, as after a finished read; without the restart
    // run_one_for would return at once.
    ioc.restart();
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done && std::chrono::steady_clock::now() < deadline) ioc.run_one_for(deadline - std::chrono::steady_clock::now());
    if (!done) return false;
    // The peer's close frame ends the read with an error too, so a true result means that the read
    // ended, not that there is a message.
    if (ec) {
      closed = true;
      error = ec.message();
    }
    return true;
  }
};

std::size_t OpenSockets() {
  std::size_t n = 0;
  std::error_code ec;
  for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd", ec))
    if (std::filesystem::read_symlink(fd.path(), ec).native().starts_with("socket:")) ++n;
  return n;
}

WsClient::WsClient() : impl_(std::make_unique<Impl>()) {}
WsClient::~WsClient() {
  beast::error_code ec;
  beast::get_lowest_layer(impl_->ws).close(ec);
}

bool WsClient::Connect(int port, const std::string& target, const std::vector<std::pair<std::string, std::string>>& headers,
                       int receive_buffer) {
  beast::error_code ec;
  auto& sock = impl_->ws.next_layer();
  sock.open(tcp::v4(), ec);
  // Goes between open and connect, because TCP settles its window scaling while connecting.
  if (!ec && receive_buffer > 0) sock.set_option(asio::socket_base::receive_buffer_size(receive_buffer), ec);
  if (!ec) sock.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)), ec);
  if (ec) {
    impl_->error = ec.message();
    return false;
  }
  impl_->ws.set_option(beast::websocket::stream_base::decorator([headers](beast::websocket::request_type& req) {
    for (const auto& [k, v] : headers) req.set(k, v);
  }));
  impl_->ws.handshake("127.0.0.1", target, ec);
  if (ec) {
    impl_->error = ec.message();
    return false;
  }
  return true;
}

bool WsClient::Send(const std::string& text) {
  beast::error_code ec;
  impl_->ws.text(true);
  impl_->ws.write(asio::buffer(text), ec);
  if (ec) impl_->error = ec.message();
  return !ec;
}

void WsClient::End(Leave how) {
  beast::error_code ec;
  auto& sock = impl_->ws.next_layer();
  switch (how) {
    case Leave::kCloseFrame:
      impl_->ws.close(beast::websocket::close_code::normal, ec);
      break;
    case Leave::kEndOfStream:
      sock.shutdown(tcp::socket::shutdown_send, ec);  // a FIN, whatever is left unread
      break;
    case Leave::kReset:
      // Lingering for zero seconds makes the close drop unsent data and send a reset instead of a
      // FIN.
      sock.set_option(asio::socket_base::linger(true, 0), ec);
      sock.close(ec);
      break;
  }
  impl_->closed = true;
}

std::optional<std::string> WsClient::Read(std::chrono::milliseconds timeout) {
  // The second look at closed is needed because Wait also returns true when the connection ended.
  if (impl_->closed || !impl_->Wait(timeout) || impl_->closed) return std::nullopt;
  std::string text = beast::buffers_to_string(impl_->buffer.data());
  // Reads append to the buffer, so without this the next message would start with this one's text.
  impl_->buffer.consume(impl_->buffer.size());
  return text;
}

bool WsClient::WaitClosed(std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!impl_->closed) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || !impl_->Wait(left)) return impl_->closed;
    impl_->buffer.consume(impl_->buffer.size());
  }
  return true;
}

bool WsClient::closed() const { return impl_->closed; }
int WsClient::close_code() const { return impl_->closed ? impl_->ws.reason().code : 0; }
std::string WsClient::close_reason() const {
  return impl_->closed ? std::string(impl_->ws.reason().reason.data(), impl_->ws.reason().reason.size()) : std::string();
}
const std::string& WsClient::error() const { return impl_->error; }

}  // namespace testsupport
