// The layer under a websocket stream that keeps the stream from echoing a close code that no
// endpoint may send. RFC 6455 leaves codes from 5000 up undefined, yet the websocket library
// takes them as valid and sends them back; here such a code has its high byte cleared as it is
// read, so that the library finds a code below 1000 and fails the connection with 1002, as it
// does for 1005. The layer follows the client's frame heads as they pass; a read that would end
// between the two bytes of a code keeps the first back until the second has come, and the heads
// say whether a message went past the stream's limit (so that its end is told as 1009 however the
// close went). Everything else passes as read. Its teardown drains what the peer still sends.
// Used on the websocket stream's strand only. Only platform/http's sources include this.
#pragma once

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/compose.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/bind_executor.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/websocket/rfc6455.hpp>
#include <boost/beast/websocket/teardown.hpp>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

namespace plindor::http {

// The frame heads and close codes of what a client sends, byte by byte.
class CloseFrameScan {
 public:
  // Looks at (and may change) `n` bytes just read, of which `data[0]` is the byte held back by the
  // last call when there is one; how many of them go on now. When it is `n - 1` the last byte is
  // held, to come first in the next call. Never holds a byte when `n` is 1 and nothing was held:
  // the caller reads more after it instead (see CloseCodeFilter).
  std::size_t Scan(unsigned char* data, std::size_t n);

  // Data frame heads seen so far: whether one took its message past `limit` bytes (0: none).
  void SetLimit(std::uint64_t limit) { limit_ = limit; }
  bool PastLimit() const { return past_limit_; }

 private:
  enum class Stage { kFirst, kLength, kExtended, kMask, kPayload };
  Stage stage_ = Stage::kFirst;
  bool close_ = false;         // the frame is a close frame
  bool masked_ = false;
  unsigned extended_left_ = 0;  // length bytes still to come
  std::uint64_t length_ = 0;
  std::uint64_t at_ = 0;       // payload bytes passed
  unsigned char mask_[4] = {};
  unsigned mask_at_ = 0;
  unsigned opcode_ = 0;
  std::uint64_t limit_ = 0;
  std::uint64_t message_ = 0;  // payload bytes the heads of the current message announced
  bool past_limit_ = false;

  void BeginPayload();
};

inline void CloseFrameScan::BeginPayload() {
  if (opcode_ <= 0x2) {  // continuation, text or binary
    if (opcode_ != 0) message_ = 0;
    if (limit_ != 0 && (length_ > limit_ || message_ > limit_ - length_)) past_limit_ = true;
    else message_ += length_;
  }
  at_ = 0;
  stage_ = length_ == 0 ? Stage::kFirst : Stage::kPayload;
}

inline std::size_t CloseFrameScan::Scan(unsigned char* data, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    unsigned char b = data[i];
    switch (stage_) {
      case Stage::kFirst:
        opcode_ = b & 0x0F;
        close_ = opcode_ == 0x08;
        stage_ = Stage::kLength;
        break;
      case Stage::kLength:
        masked_ = (b & 0x80) != 0;
        length_ = b & 0x7F;
        mask_at_ = 0;
        if (length_ >= 126) {
          extended_left_ = length_ == 126 ? 2 : 8;
          length_ = 0;
          stage_ = Stage::kExtended;
        } else if (masked_) {
          stage_ = Stage::kMask;
        } else {
          BeginPayload();
        }
        break;
      case Stage::kExtended:
        length_ = (length_ << 8) | b;
        if (--extended_left_ == 0) {
          if (masked_) stage_ = Stage::kMask;
          else BeginPayload();
        }
        break;
      case Stage::kMask:
        mask_[mask_at_++] = b;
        if (mask_at_ == 4) BeginPayload();
        break;
      case Stage::kPayload: {
        if (close_ && at_ == 0 && length_ >= 2) {
          if (i + 1 == n) return n - 1;  // the code's second byte is still to come
          unsigned char m0 = masked_ ? mask_[0] : 0, m1 = masked_ ? mask_[1] : 0;
          unsigned code = static_cast<unsigned>((b ^ m0) << 8) | static_cast<unsigned char>(data[i + 1] ^ m1);
          if (code >= 5000) data[i] = m0;  // the high byte 0 under the mask
        }
        // Skips what is left of the payload in this read.
        std::uint64_t left = length_ - at_;
        std::size_t here = static_cast<std::size_t>(std::min<std::uint64_t>(left, n - i));
        at_ += here;
        i += here - 1;
        if (at_ == length_) stage_ = Stage::kFirst;
        break;
      }
    }
  }
  return n;
}

class CloseCodeFilter {
 public:
  using next_layer_type = boost::beast::tcp_stream;
  using executor_type = next_layer_type::executor_type;

  explicit CloseCodeFilter(next_layer_type next, std::uint64_t message_limit = 0) : next_(std::move(next)) {
    scan_.SetLimit(message_limit);
  }
  // A frame head read so far took its message past the limit.
  bool PastLimit() const { return scan_.PastLimit(); }

  executor_type get_executor() noexcept { return next_.get_executor(); }
  next_layer_type& next_layer() noexcept { return next_; }
  const next_layer_type& next_layer() const noexcept { return next_; }

  template <class MutableBufferSequence, class ReadHandler>
  auto async_read_some(const MutableBufferSequence& buffers, ReadHandler&& handler) {
    return boost::asio::async_initiate<ReadHandler, void(boost::beast::error_code, std::size_t)>(
        [this](auto done, const MutableBufferSequence& b) {
          // Into the first buffer only: a read may fill less than it is given.
          boost::asio::mutable_buffer first;
          for (auto it = boost::asio::buffer_sequence_begin(b); it != boost::asio::buffer_sequence_end(b); ++it)
            if (boost::asio::mutable_buffer m(*it); m.size() > 0) {
              first = m;
              break;
            }
          Read(first, 0, std::move(done));
        },
        handler, buffers);
  }

  template <class ConstBufferSequence, class WriteHandler>
  auto async_write_some(const ConstBufferSequence& buffers, WriteHandler&& handler) {
    return next_.async_write_some(buffers, std::forward<WriteHandler>(handler));
  }

 private:
  // Reads into `into` after the `have` bytes already there (the byte held back, or one that the
  // scan could not judge alone), then hands on what the scan lets go.
  template <class Handler>
  void Read(boost::asio::mutable_buffer into, std::size_t have, Handler done) {
    auto* bytes = static_cast<unsigned char*>(into.data());
    if (have == 0 && held_ && into.size() > 0) {
      bytes[0] = *held_;
      held_.reset();
      have = 1;
    }
    if (into.size() == 0) {
      // Nothing to read into: completes at once, as the socket would.
      auto ex = boost::asio::get_associated_executor(done, next_.get_executor());
      return boost::asio::post(ex, [done = std::move(done)]() mutable { std::move(done)(boost::beast::error_code{}, 0); });
    }
    auto ex = boost::asio::get_associated_executor(done, next_.get_executor());
    next_.async_read_some(
        boost::asio::buffer(bytes + have, into.size() - have),
        boost::asio::bind_executor(ex, [this, into, have, bytes, done = std::move(done)](boost::beast::error_code ec,
                                                                                     std::size_t n) mutable {
          std::size_t total = have + n;
          if (ec) return std::move(done)(ec, total);  // nothing more comes: all of it goes on
          std::size_t passed = scan_.Scan(bytes, total);
          if (passed == total) return std::move(done)(ec, total);
          if (passed == 0) {
            // One byte in all, the first of a code: read on after it.
            if (into.size() > 1) return Read(into, 1, std::move(done));
            held_ = bytes[0];
            return std::move(done)(ec, 0);
          }
          held_ = bytes[passed];
          std::move(done)(ec, passed);
        }));
  }

  next_layer_type next_;
  CloseFrameScan scan_;
  std::optional<unsigned char> held_;
};

// The closing handshake's end, as for the stream below.
inline void teardown(boost::beast::role_type role, CloseCodeFilter& s, boost::beast::error_code& ec) {
  using boost::beast::websocket::teardown;
  teardown(role, s.next_layer().socket(), ec);
}

// Shuts down the sending side, reads and drops what the peer still sends until it ends its side (or
// the stream's closing time limit closes the socket), then closes. The library's own ends after its
// first read, closing a socket with unread bytes, which resets the connection under a peer still
// sending: it would never read the close frame.
template <class TeardownHandler>
void async_teardown(boost::beast::role_type role, CloseCodeFilter& s, TeardownHandler&& handler) {
  auto& socket = s.next_layer().socket();
  boost::asio::async_compose<TeardownHandler, void(boost::beast::error_code)>(
      [&socket, role, buf = std::make_unique<std::array<char, 4096>>(), started = false](
          auto& self, boost::beast::error_code ec = {}, std::size_t = 0) mutable {
        if (!started) {
          started = true;
          boost::beast::error_code ignored;
          // A failure shows in the read below, which completes the teardown asynchronously.
          if (role == boost::beast::role_type::server) socket.shutdown(boost::asio::socket_base::shutdown_send, ignored);
        } else if (ec) {
          if (ec == boost::asio::error::eof) ec = {};
          boost::beast::error_code ignored;
          if (role == boost::beast::role_type::client) socket.shutdown(boost::asio::socket_base::shutdown_send, ignored);
          socket.close(ignored);
          return self.complete(ec);
        }
        socket.async_read_some(boost::asio::buffer(*buf), std::move(self));
      },
      handler, socket);
}

}  // namespace plindor::http
