#include "plindor/platform/http/close_code_filter.hpp"
#include "plindor/platform/http/engine.hpp"

#include "tests/support/http_client.hpp"
#include "tests/support/wait.hpp"
#include "tests/support/ws_client.hpp"

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <set>
#include <thread>

#include <sys/socket.h>
#include <sys/time.h>

namespace plindor::http {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
using tcp = asio::ip::tcp;

class WebSocketTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Echoes every message; on "burst" two threads push 50 numbered messages each at once.
    engine.Handle("GET", "/ws", {[this](Context& c) {
                    c.Upgrade([this](std::shared_ptr<WebSocket> ws) {
                      ++live;
                      std::thread([this, ws]() mutable {
                        while (auto m = ws->Read()) {
                          if (m->data == "capacity") {
                            if (!ws->Write("capacity:" + std::to_string(ws->ReadBufferCapacity()))) break;
                            continue;
                          }
                          if (m->data.size() > 1000) {
                            if (!ws->Write("size:" + std::to_string(m->data.size()))) break;
                            continue;
                          }
                          if (m->data != "burst") {
                            if (!ws->Write("echo:" + m->data)) break;
                            continue;
                          }
                          auto push = [ws](char who) {
                            for (int i = 0; i < 50; ++i) (void)ws->Write(std::string(1, who) + std::to_string(i));
                          };
                          std::thread a(push, 'a'), b(push, 'b');
                          a.join();
                          b.join();
                        }
                        ws.reset();
                        --live;
                      }).detach();
                    });
                  }});
    // The callback forms, with no thread of their own: echoes until "abort", which drops the
    // connection; tells a request that is no handshake.
    engine.Handle("GET", "/async", {[this](Context& c) {
                    c.Upgrade(
                        [this](std::shared_ptr<WebSocket> ws) {
                          ++live;
                          {
                            std::lock_guard l(mu);
                            remote = ws->RemoteAddress();
                          }
                          EchoAsync(ws);
                        },
                        [this](const Error& e) {
                          std::lock_guard l(mu);
                          failures.push_back(e.message);
                        });
                  }});
    // Keeps every connection, as a registry would, and closes it with 1007 at its first message;
    // counts the ends it is told of.
    engine.Handle("GET", "/held", {[this](Context& c) {
                    c.Upgrade([this](std::shared_ptr<WebSocket> ws) {
                      ws->OnEnd([this] { ++ended; });
                      ws->AsyncRead([weak = std::weak_ptr<WebSocket>(ws)](Result<WebSocket::Message> m) {
                        if (auto ws = weak.lock(); ws && m) ws->CloseAsync(CloseCode::BadData, "bad");
                      });
                      std::lock_guard l(mu);
                      held.push_back(std::move(ws));
                    });
                  }});
    ASSERT_TRUE(engine.Listen("127.0.0.1:0"));
    engine.Start();
  }

  void EchoAsync(std::shared_ptr<WebSocket> ws) {
    ws->AsyncRead([this, ws](Result<WebSocket::Message> m) {
      if (!m) {
        --live;
        return;
      }
      if (m->data == "abort") {
        ws->Abort();
        return EchoAsync(ws);  // the read that tells the end
      }
      if (m->data == "close") {
        ws->CloseAsync(CloseCode::Policy, LongReason());
        return EchoAsync(ws);
      }
      auto text = std::make_shared<const std::string>("async:" + m->data);
      ws->AsyncWrite(text, [this, ws](Result<void> written) {
        if (!written) {
          --live;
          return;
        }
        EchoAsync(ws);
      });
    });
  }

  // 151 bytes, the frame's room (123) ending inside a character.
  static std::string LongReason() {
    std::string r = "a";
    for (int i = 0; i < 50; ++i) r += "禁";
    return r;
  }

  void Handshake(beast::websocket::stream<tcp::socket>& ws, const std::string& target) {
    auto port = static_cast<unsigned short>(engine.Port());
    ws.next_layer().connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
    ws.handshake("127.0.0.1", target);
  }

  // The connection threads must be done before the engine goes.
  void TearDown() override {
    for (int i = 0; i < 500 && live > 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(live.load(), 0);
  }

  std::atomic<int> live{0};
  std::mutex mu;
  std::string remote;
  std::vector<std::string> failures;
  Engine engine{[] {
    EngineOptions o;
    o.io_threads = 2;
    o.workers = 4;
    return o;
  }()};
  std::atomic<int> ended{0};
  std::vector<std::shared_ptr<WebSocket>> held;  // under mu; before the engine goes
};

TEST_F(WebSocketTest, HandshakeThenMessagesBothWaysAndConcurrentWrites) {
  asio::io_context ioc;
  beast::websocket::stream<tcp::socket> ws(ioc);
  Handshake(ws, "/ws");

  beast::flat_buffer buf;
  ws.write(asio::buffer(std::string("hello")));
  ws.read(buf);
  EXPECT_EQ(beast::buffers_to_string(buf.data()), "echo:hello");
  buf.clear();

  ws.write(asio::buffer(std::string("burst")));
  std::set<std::string> got;
  for (int i = 0; i < 100; ++i) {
    ws.read(buf);
    got.insert(beast::buffers_to_string(buf.data()));
    buf.clear();
  }
  EXPECT_EQ(got.size(), 100u);  // every message whole, none interleaved
  EXPECT_TRUE(got.count("a49") && got.count("b0"));

  ws.close(beast::websocket::close_code::normal);
}

// A message at the limit arrives whole and its room is given back; one byte more closes the
// connection with "message too big" (also when it comes in fragments), and the next connection
// is served.
TEST_F(WebSocketTest, AMessageAtTheLimitArrivesWholeAndOnePastItClosesWith1009) {
  struct Past {
    const char* name;
    std::size_t fragment;  // 0: one frame
  } pasts[] = {{"one frame", 0}, {"fragments", 4096}};
  for (const auto& past : pasts) {
    SCOPED_TRACE(past.name);
    asio::io_context ioc;
    beast::websocket::stream<tcp::socket> ws(ioc);
    Handshake(ws, "/ws");
    beast::flat_buffer buf;
    auto ask = [&](const std::string& text) {
      ws.write(asio::buffer(text));
      ws.read(buf);
      std::string answer = beast::buffers_to_string(buf.data());
      buf.clear();
      return answer;
    };
    EXPECT_EQ(ask(std::string(kMaxWebSocketMessage, 'x')), "size:" + std::to_string(kMaxWebSocketMessage));
    std::string held = ask("capacity");
    ASSERT_EQ(held.rfind("capacity:", 0), 0u) << held;
    EXPECT_LE(std::stoul(held.substr(9)), 64u * 1024u);

    const std::string too_big(kMaxWebSocketMessage + 1, 'x');
    beast::error_code ec;
    if (past.fragment == 0) {
      ws.write(asio::buffer(too_big), ec);
    } else {
      for (std::size_t at = 0; at < too_big.size() && !ec; at += past.fragment) {
        std::size_t n = std::min(past.fragment, too_big.size() - at);
        ws.write_some(at + n == too_big.size(), asio::buffer(too_big.data() + at, n), ec);
      }
    }
    ASSERT_FALSE(ec) << ec.message();
    ws.read(buf, ec);
    EXPECT_EQ(ec, beast::websocket::error::closed) << ec.message();
    EXPECT_EQ(ws.reason().code, beast::websocket::close_code::too_big);
  }
  asio::io_context ioc;
  beast::websocket::stream<tcp::socket> ws(ioc);
  Handshake(ws, "/ws");
  ws.write(asio::buffer(std::string("hello")));
  beast::flat_buffer buf;
  ws.read(buf);
  EXPECT_EQ(beast::buffers_to_string(buf.data()), "echo:hello");
  ws.close(beast::websocket::close_code::normal);
}

// A frame head that takes the message past the limit closes the connection with 1009 at once,
// before any payload it announces has come and whatever that payload holds (bytes that are no
// UTF-8 in a text frame included).
TEST_F(WebSocketTest, AFrameHeadPastTheLimitClosesWith1009BeforeItsPayload) {
  // A masked frame head (a mask of zeros leaves the payload as written) and what follows it.
  auto frame = [](unsigned char first, std::uint64_t length, const std::string& payload) {
    std::string f(1, static_cast<char>(first));
    if (length < 126) {
      f += static_cast<char>(0x80 | length);
    } else if (length <= 0xFFFF) {
      f += static_cast<char>(0x80 | 126);
      for (int shift = 8; shift >= 0; shift -= 8) f += static_cast<char>((length >> shift) & 0xFF);
    } else {
      f += static_cast<char>(0x80 | 127);
      for (int shift = 56; shift >= 0; shift -= 8) f += static_cast<char>((length >> shift) & 0xFF);
    }
    return f + std::string(4, '\0') + payload;
  };
  const std::uint64_t limit = kMaxWebSocketMessage;
  struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"text of 2^62 bytes that are no UTF-8", frame(0x81, 1ULL << 62, "\xFF\xFE\xFD")},
      {"binary of 2^62 bytes", frame(0x82, 1ULL << 62, "ab")},
      {"text one byte past the limit, its head alone", frame(0x81, limit + 1, "")},
      {"a fragment that takes the message past the limit, its head alone",
       frame(0x01, limit - 100, std::string(limit - 100, 'x')) + frame(0x80, 101, "")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    asio::io_context ioc;
    beast::websocket::stream<tcp::socket> ws(ioc);
    Handshake(ws, "/ws");
    timeval wait{10, 0};  // a read that gets no close fails the test rather than hanging it
    ASSERT_EQ(::setsockopt(ws.next_layer().native_handle(), SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait), 0);
    asio::write(ws.next_layer(), asio::buffer(c.bytes));
    beast::flat_buffer buf;
    beast::error_code ec;
    ws.read(buf, ec);
    EXPECT_EQ(ec, beast::websocket::error::closed) << ec.message();
    EXPECT_EQ(ws.reason().code, beast::websocket::close_code::too_big);
  }
}

TEST_F(WebSocketTest, CallbackFormsEchoAndAbortDropsTheConnection) {
  asio::io_context ioc;
  beast::websocket::stream<tcp::socket> ws(ioc);
  Handshake(ws, "/async");
  beast::flat_buffer buf;
  for (std::string text : {"one", "two"}) {
    ws.write(asio::buffer(text));
    ws.read(buf);
    EXPECT_EQ(beast::buffers_to_string(buf.data()), "async:" + text);
    EXPECT_TRUE(ws.got_text());
    buf.clear();
  }
  {
    std::lock_guard l(mu);
    EXPECT_EQ(remote, "127.0.0.1:" + std::to_string(ws.next_layer().local_endpoint().port()));
  }
  ws.write(asio::buffer(std::string("abort")));
  beast::error_code ec;
  ws.read(buf, ec);
  EXPECT_TRUE(ec);  // dropped without a closing handshake

  auto plain = testsupport::Request(engine.Port(), "GET", "/async");
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->status, 400);
  std::lock_guard l(mu);
  EXPECT_EQ(failures, (std::vector<std::string>{"websocket: not a websocket handshake"}));
}

TEST_F(WebSocketTest, ACloseFrameCarriesItsCodeAndAReasonCutBeforeASplitCharacter) {
  asio::io_context ioc;
  beast::websocket::stream<tcp::socket> ws(ioc);
  Handshake(ws, "/async");
  ws.write(asio::buffer(std::string("close")));
  beast::flat_buffer buf;
  beast::error_code ec;
  ws.read(buf, ec);
  EXPECT_EQ(ec, beast::websocket::error::closed) << ec.message();
  EXPECT_EQ(ws.reason().code, 1008);
  EXPECT_EQ(std::string(ws.reason().reason.data(), ws.reason().reason.size()), LongReason().substr(0, 1 + 40 * 3));
}

// A close code no endpoint may send (from 5000 up, or 1005) is answered with 1002, protocol error;
// any other is echoed. The frame's bytes come together, then one at a time (a read that ends
// between the code's two bytes), then with a text frame before them in the same write.
TEST_F(WebSocketTest, ACloseCodeFrom5000UpIsAnsweredWith1002) {
  struct Case {
    std::uint16_t sent, answered;
  };
  const Case cases[] = {{5000, 1002}, {0xFFFF, 1002}, {0x14FF, 1002}, {1005, 1002}, {4999, 4999}, {1000, 1000}, {3000, 3000}};
  enum Delivery { kTogether, kByteByByte, kAfterAMessage };
  for (Delivery delivery : {kTogether, kByteByByte, kAfterAMessage}) {
    for (const Case& k : cases) {
      SCOPED_TRACE(std::to_string(k.sent) + " delivery " + std::to_string(delivery));
      asio::io_context ioc;
      beast::websocket::stream<tcp::socket> ws(ioc);
      Handshake(ws, "/ws");
      const unsigned char mask[4] = {0x37, 0xFA, 0x21, 0x3D};
      std::string frames;
      if (delivery == kAfterAMessage) {
        frames += "\x81\x82";  // text "hi", masked
        frames.append(reinterpret_cast<const char*>(mask), 4);
        frames += static_cast<char>('h' ^ mask[0]);
        frames += static_cast<char>('i' ^ mask[1]);
      }
      frames += "\x88\x82";
      frames.append(reinterpret_cast<const char*>(mask), 4);
      frames += static_cast<char>((k.sent >> 8) ^ mask[0]);
      frames += static_cast<char>((k.sent & 0xFF) ^ mask[1]);
      tcp::socket& s = ws.next_layer();
      s.set_option(tcp::no_delay(true));
      if (delivery == kByteByByte) {
        for (char byte : frames) asio::write(s, asio::buffer(&byte, 1));
      } else {
        asio::write(s, asio::buffer(frames));
      }
      // What comes back: the echo of "hi" first when it was sent, then the close frame.
      std::string got;
      beast::error_code ec;
      const std::size_t close_at = delivery == kAfterAMessage ? 9 : 0;  // "\x81\x07echo:hi"
      while (got.size() < close_at + 4 && !ec) {
        char buf[64];
        std::size_t n = s.read_some(asio::buffer(buf), ec);
        got.append(buf, n);
      }
      ASSERT_GE(got.size(), close_at + 4) << ec.message();
      if (delivery == kAfterAMessage) {
        EXPECT_EQ(got.substr(0, close_at), "\x81\x07" "echo:hi");
      }
      EXPECT_EQ(static_cast<unsigned char>(got[close_at]), 0x88);
      unsigned code = static_cast<unsigned>(static_cast<unsigned char>(got[close_at + 2]) << 8) |
                      static_cast<unsigned char>(got[close_at + 3]);
      EXPECT_EQ(code, k.answered);
    }
  }
}

// The scan under the stream, read in pieces of every size: the close code's high byte is
// cleared (under its mask) from 5000 up, wherever the reads split the frames, and every other
// byte passes as sent.
TEST(CloseFrameScan, ClearsACodeFrom5000UpWhereverTheReadsSplit) {
  auto frame = [](unsigned char first, const std::string& payload, bool masked) {
    const unsigned char mask[4] = {0x9C, 0x03, 0x5A, 0xE1};
    std::string f(1, static_cast<char>(first));
    unsigned char bit = masked ? 0x80 : 0;
    if (payload.size() < 126) {
      f += static_cast<char>(bit | payload.size());
    } else {
      f += static_cast<char>(bit | 126);
      f += static_cast<char>(payload.size() >> 8);
      f += static_cast<char>(payload.size() & 0xFF);
    }
    if (masked) f.append(reinterpret_cast<const char*>(mask), 4);
    for (std::size_t i = 0; i < payload.size(); ++i)
      f += static_cast<char>(payload[i] ^ (masked ? mask[i % 4] : 0));
    return f;
  };
  auto code = [](unsigned c) { return std::string{static_cast<char>(c >> 8), static_cast<char>(c & 0xFF)}; };
  // Runs the scan as CloseCodeFilter does: a held byte comes first in the next read.
  auto filtered = [](const std::string& in, std::size_t piece) {
    CloseFrameScan scan;
    std::string out, pending;
    for (std::size_t at = 0; at < in.size(); at += piece) {
      std::string read = pending + in.substr(at, piece);
      std::size_t passed = scan.Scan(reinterpret_cast<unsigned char*>(read.data()), read.size());
      out += read.substr(0, passed);
      pending = read.substr(passed);
    }
    return out + pending;
  };
  struct Case {
    std::string name, sent, expected;
  };
  const std::string text = frame(0x81, "hi", true), big = frame(0x82, std::string(300, 'b'), true);
  const std::vector<Case> cases = {
      {"5000", text + frame(0x88, code(5000) + "bye", true), text + frame(0x88, code(0x0088) + "bye", true)},
      {"65535 after a long frame", big + frame(0x88, code(0xFFFF), true), big + frame(0x88, code(0x00FF), true)},
      {"4999 kept", text + frame(0x88, code(4999), true), text + frame(0x88, code(4999), true)},
      {"unmasked", frame(0x88, code(5001), false), frame(0x88, code(0x0089), false)},
      {"no code", frame(0x88, "", true) + text, frame(0x88, "", true) + text},
      {"a payload that looks like a close", frame(0x81, "\x88\x82", true), frame(0x81, "\x88\x82", true)},
  };
  for (const Case& k : cases)
    for (std::size_t piece = 1; piece <= k.sent.size(); ++piece)
      EXPECT_EQ(filtered(k.sent, piece), k.expected) << k.name << ", pieces of " << piece;
}

// A connection that is over gives back its socket and its place among its address's connections
// while its holder still keeps it, and tells the holder once: also when the peer leaves while the
// server's close waits for its answer, which then fails.
TEST_F(WebSocketTest, AConnectionThatIsOverGivesBackItsSocketAndCountWhileItsObjectIsHeld) {
  using Leave = testsupport::WsClient::Leave;
  struct Case {
    const char* name;
    bool message;              // the server answers it with its close
    std::optional<Leave> leave;  // none: the close is answered
  } cases[] = {
      {"a message, then the end of the stream", true, Leave::kEndOfStream},
      {"a message, then a reset", true, Leave::kReset},
      {"a message, then the close answered", true, std::nullopt},
      {"nothing, then the end of the stream", false, Leave::kEndOfStream},
      {"nothing, then a close frame", false, Leave::kCloseFrame},
  };
  int ends = 0;
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    const std::size_t sockets = testsupport::OpenSockets();
    {
      testsupport::WsClient c;
      ASSERT_TRUE(c.Connect(engine.Port(), "/held")) << c.error();
      ASSERT_TRUE(testsupport::WaitFor([&] {
        std::lock_guard l(mu);
        return held.size() == static_cast<std::size_t>(ends + 1);
      }));
      if (k.message) {
        ASSERT_TRUE(c.Send("x"));
      }
      if (k.leave) {
        c.End(*k.leave);
      } else {
        EXPECT_TRUE(c.WaitClosed(std::chrono::seconds(5)));
        EXPECT_EQ(c.close_code(), 1007);
      }
    }
    ++ends;
    EXPECT_TRUE(testsupport::WaitFor([&] {
      return ended == ends && engine.OpenConnections() == 0 && testsupport::OpenSockets() <= sockets;
    })) << ended << " ended, " << engine.OpenConnections() << " connections, " << testsupport::OpenSockets()
        << " sockets, " << sockets << " before";
  }
  // What is asked of an ended connection fails at once.
  std::lock_guard l(mu);
  for (const auto& ws : held) {
    bool failed = false;
    ws->AsyncRead([&](Result<WebSocket::Message> m) { failed = !m; });
    EXPECT_TRUE(failed);
  }
  EXPECT_EQ(ended, ends);
}

TEST_F(WebSocketTest, PlainRequestToAWebsocketRouteIsRefused) {
  auto a = testsupport::Request(engine.Port(), "GET", "/ws");
  ASSERT_TRUE(a);
  EXPECT_EQ(a->status, 400);
}

}  // namespace
}  // namespace plindor::http
