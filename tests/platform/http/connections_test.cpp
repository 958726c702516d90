// What the engine does with a client's connections: a half-close answered on every lane, a client
// closed for good found while its request waits or runs, and the open connections of one address
// bounded within a room of descriptors whose last part stays for the other addresses.
#include "plindor/platform/http/address_key.hpp"
#include "plindor/platform/http/connection_counts.hpp"
#include "plindor/platform/http/engine.hpp"
#include "plindor/platform/log/counted.hpp"
#include "plindor/platform/log/log.hpp"

#include "tests/support/http_client.hpp"
#include "tests/support/process.hpp"
#include "tests/support/wait.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

namespace plindor::http::connections {
namespace {

using testsupport::Connection;
using namespace std::chrono_literals;

using testsupport::WaitFor;

// The next final answer: the interim ones (100) a half-closed client may be sent come first.
std::optional<testsupport::HttpAnswer> FinalAnswer(Connection& c) {
  for (;;) {
    auto a = c.Read(10s);
    if (!a || a->status / 100 != 1) return a;
  }
}

// An engine with a route on each lane. The heavy and the login chains wait until the test lets
// them go, or their client is taken as gone; the login runs on a thread of the test's, as a
// ranked lane's owner runs it.
class LaneEngine {
 public:
  LaneEngine() {
    EngineOptions o;
    o.io_threads = 2;
    o.workers = 2;
    o.ranked_lane = [this](Context&, std::function<void()> run, std::function<void()>) {
      std::lock_guard lock(mu_);
      ranked_.emplace_back(std::move(run));
    };
    engine_ = std::make_unique<Engine>(o);
    engine_->Handle("GET", "/ping", {[](Context& c) { c.String(200, "pong"); }}, 0, Lane::kCheap);
    engine_->Handle("GET", "/stream", {[this](Context& c) { Stream(c); }}, 0, Lane::kCheap);
    engine_->Handle("GET", "/heavy", {[this](Context& c) { Hold(c, "heavy"); }});
    engine_->Handle("POST", "/login", {[this](Context& c) { Hold(c, "login"); }}, 0, Lane::kRanked);
    EXPECT_TRUE(engine_->Listen("127.0.0.1:0"));
    engine_->Start();
  }
  ~LaneEngine() {
    Release();
    engine_->Stop();
    std::lock_guard lock(mu_);
    for (auto& t : ranked_) t.join();
  }

  int Port() const { return engine_->Port(); }
  void Release() {
    std::lock_guard lock(mu_);
    released_ = true;
    cv_.notify_all();
  }
  bool StartedComesTo(int n) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, 10s, [&] { return started_ >= n; });
  }
  // Chains that saw their client gone, and streams whose write failed.
  bool StoppedComesTo(int n) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, 20s, [&] { return stopped_ >= n; });
  }
  int Stopped() {
    std::lock_guard lock(mu_);
    return stopped_;
  }

 private:
  void Hold(Context& c, const char* name) {
    std::stop_callback wake(c.StopToken(), [this] {
      std::lock_guard lock(mu_);
      cv_.notify_all();
    });
    std::unique_lock lock(mu_);
    ++started_;
    cv_.notify_all();
    cv_.wait_for(lock, 10s, [&] { return released_ || c.Cancelled(); });
    if (c.Cancelled()) ++stopped_, cv_.notify_all();
    c.String(200, name);
  }
  // Far more than the loopback buffers take, a piece at a time until a write fails.
  void Stream(Context& c) {
    {
      std::lock_guard lock(mu_);
      ++started_;
      cv_.notify_all();
    }
    BodyStream& out = c.StreamBody(std::uint64_t{1} << 32);
    const std::string piece(64 * 1024, 's');
    for (int i = 0; i < 65536; ++i)
      if (!out.Write(piece)) break;
    std::lock_guard lock(mu_);
    if (c.Cancelled()) ++stopped_;  // the rest of its work sees the failed write too
    cv_.notify_all();
  }

  std::mutex mu_;
  std::condition_variable cv_;
  int started_ = 0, stopped_ = 0;
  bool released_ = false;
  std::vector<std::thread> ranked_;
  std::unique_ptr<Engine> engine_;
};

const std::string kPing = "GET /ping HTTP/1.1\r\nHost: x\r\n\r\n";
const std::string kHeavy = "GET /heavy HTTP/1.1\r\nHost: x\r\n\r\n";
const std::string kLogin = "POST /login HTTP/1.1\r\nHost: x\r\nContent-Length: 2\r\n\r\n{}";

// A client that sends its requests, then shuts down its sending side while they wait or run, is
// answered on every lane, each pipelined request in order, and the connection closed after the
// last; no chain takes it for gone. An HTTP/1.1 client may read an interim 100 first; an HTTP/1.0
// one is sent none.
TEST(HalfClose, EveryLaneAnswersAHalfClosedClient) {
  struct Case {
    std::string name, requests;
    int held;      // chains that wait until the half-close is sent
    bool interim;  // the first answer is an interim 100
    std::vector<std::string> bodies;
  } cases[] = {
      {"cheap", kPing, 0, false, {"pong"}},
      {"heavy", kHeavy, 1, true, {"heavy"}},
      {"login", kLogin, 1, true, {"login"}},
      {"pipelined", kHeavy + kPing + kHeavy + kLogin, 1, true, {"heavy", "pong", "heavy", "login"}},
      {"heavy over HTTP/1.0", "GET /heavy HTTP/1.0\r\nConnection: keep-alive\r\n\r\n", 1, false, {"heavy"}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    LaneEngine engine;
    Connection c(engine.Port());
    ASSERT_TRUE(c.Send(k.requests));
    if (k.held) {
      ASSERT_TRUE(engine.StartedComesTo(k.held));
    }
    ASSERT_TRUE(c.ShutdownSend());
    if (k.interim) {  // the engine saw the end of input while the chain ran
      auto interim = c.Read(10s);
      ASSERT_TRUE(interim);
      EXPECT_EQ(interim->status, 100);
    }
    engine.Release();
    for (const auto& body : k.bodies) {
      auto a = FinalAnswer(c);
      ASSERT_TRUE(a) << body;
      EXPECT_EQ(a->status, 200);
      EXPECT_EQ(a->body, body);
    }
    EXPECT_TRUE(c.WaitClosed(10s));
    EXPECT_EQ(engine.Stopped(), 0);
  }
}

// A client closed for good, with an end of input as a closed tab sends or with a reset: a heavy
// or login chain that runs or waits sees it and stops at its next step; a cheap streamed answer
// stops at the write that fails, and its chain is cancelled with it.
TEST(HalfClose, WorkForAClientClosedForGoodStops) {
  struct Case {
    std::string name, request;
    bool reset;
  } cases[] = {
      {"heavy, closed", kHeavy, false},  {"heavy, reset", kHeavy, true},
      {"login, closed", kLogin, false},  {"login, reset", kLogin, true},
      {"streamed cheap, closed", "GET /stream HTTP/1.1\r\nHost: x\r\n\r\n", false},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    LaneEngine engine;
    auto c = std::make_unique<Connection>(engine.Port());
    ASSERT_TRUE(c->Send(k.request));
    ASSERT_TRUE(engine.StartedComesTo(1));
    if (k.reset) c->Reset();
    c.reset();
    EXPECT_TRUE(engine.StoppedComesTo(1));
  }
}

// The key a connection counts by: an IPv6 address by its /64, an IPv4 one (also IPv4-mapped) as
// itself.
TEST(ConnectionCounts, AddressesCountByTheirKey) {
  struct Case {
    const char* ip;
    const char* key;
  } cases[] = {
      {"10.1.2.3", "10.1.2.3"},
      {"::ffff:10.1.2.3", "10.1.2.3"},
      {"2001:db8:1:2:3:4:5:6", "2001:db8:1:2::/64"},
      {"2001:db8:1:2::9", "2001:db8:1:2::/64"},
      {"2001:db8:1:3::9", "2001:db8:1:3::/64"},
      {"::1", "::/64"},
      {"fe80::1", "fe80::/64"},
      {"not an address", "not an address"},
  };
  for (const auto& c : cases) EXPECT_EQ(AddressKey(c.ip), c.key) << c.ip;
}

// The room the rest of the process keeps, and the part of the room that takes only addresses
// holding few connections.
TEST(ConnectionCounts, TheRoomLeavesTheRestOfTheProcessItsPart) {
  struct Case {
    std::uint64_t descriptors;
    std::size_t per_address, room, kept, per_proxy;
  } cases[] = {
      {1024, 512, 512, 32, 4096},
      {1 << 20, 512, (1 << 20) - (1 << 17), ((1 << 20) - (1 << 17)) / 16, 4096},
      {64, 5, 32, 16, 40},
      {0, 0, 0, 0, 8},
  };
  for (const auto& c : cases) {
    auto l = ConnectionCounts::For(c.descriptors, c.per_address);
    EXPECT_EQ(l.room, c.room) << c.descriptors;
    EXPECT_EQ(l.kept, c.kept) << c.descriptors;
    EXPECT_EQ(l.per_proxy, c.per_proxy) << c.descriptors;
  }
}

// A forwarded client's place counts with its address's direct connections, within one address's
// bound whatever the proxy holds, takes none of the room, and comes back with its lease.
TEST(ConnectionCounts, AForwardedClientCountsWithinOneAddressesBoundOutsideTheRoom) {
  ConnectionCounts counts;
  counts.SetLimits({.per_address = 2, .per_proxy = 16, .room = 4, .kept = 0});
  ConnectionCounts::Lease proxy, direct, forwarded, refused;
  ASSERT_EQ(counts.Take("127.0.0.1", true, proxy), ConnectionCounts::Fit::kYes);
  ASSERT_EQ(counts.Take("198.51.100.7", false, direct), ConnectionCounts::Fit::kYes);
  ASSERT_EQ(counts.TakeForwarded("198.51.100.7", forwarded), ConnectionCounts::Fit::kYes);
  EXPECT_EQ(counts.OpenOf("198.51.100.7"), 2u);
  EXPECT_EQ(counts.Open(), 2u);
  EXPECT_EQ(counts.TakeForwarded("198.51.100.7", refused), ConnectionCounts::Fit::kAddressFull);
  EXPECT_EQ(counts.Take("198.51.100.7", false, refused), ConnectionCounts::Fit::kAddressFull);
  forwarded.Release();
  EXPECT_EQ(counts.Open(), 2u);
  EXPECT_EQ(counts.TakeForwarded("198.51.100.7", forwarded), ConnectionCounts::Fit::kYes);
  // A lease taken again over one it holds gives the old one back first.
  ASSERT_EQ(counts.TakeForwarded("198.51.100.8", forwarded), ConnectionCounts::Fit::kYes);
  EXPECT_EQ(counts.OpenOf("198.51.100.7"), 1u);
  EXPECT_EQ(counts.OpenOf("198.51.100.8"), 1u);
  forwarded.Release();
  direct.Release();
  proxy.Release();
  EXPECT_EQ(counts.Open(), 0u);
  EXPECT_EQ(counts.OpenOf("198.51.100.7") + counts.OpenOf("198.51.100.8") + counts.OpenOf("127.0.0.1"), 0u);
}

// The main log of this test process, in a folder kept for its whole run (other tests of it may log
// later): set up again for each test that reads it, since another test may have moved it.
std::string MainLog() {
  static testsupport::TempDir dir;
  return dir / "main.log";
}

std::size_t LogToMainLog() {
  log::SetupMain(log::Level::Debug, log::SinkOptions{log::RotateOptions{.path = MainLog()}, -1});
  return testsupport::ReadFile(MainLog()).size();
}

std::string LogSince(std::size_t from) {
  log::WriteCountsNow();
  log::Flush();
  return testsupport::ReadFile(MainLog()).substr(from);
}

// Connections from one address past its bound are closed at accept, counted in one line; other
// addresses are still served, and a connection the address closes makes room for a new one. A
// trusted proxy's address (loopback by default) has eight times the bound.
TEST(ConnectionCounts, OneAddressPastItsBoundIsClosedAtAccept) {
  struct Case {
    std::string name, trusted;
    std::size_t bound;
    std::string reason;
  } cases[] = {
      {"not a proxy", "10.255.255.1", 3, "3 open connections of one address at most"},
      {"a trusted proxy", "", 24, "24 open connections of a trusted proxy's address at most"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    log::ResetCountsForTest();
    const std::size_t logged = LogToMainLog();
    EngineOptions o;
    o.io_threads = 2;
    o.connections_per_address = 3;
    o.trusted_proxies = *TrustedProxies::Parse(k.trusted);
    Engine engine(o);
    engine.Handle("GET", "/ping", {[](Context& c) { c.String(200, "pong"); }}, 0, Lane::kCheap);
    ASSERT_TRUE(engine.Listen("127.0.0.1:0"));
    engine.Start();
    std::vector<std::unique_ptr<Connection>> held;
    for (std::size_t i = 0; i < k.bound; ++i) {
      held.push_back(std::make_unique<Connection>(engine.Port(), "127.0.0.2"));
      ASSERT_TRUE(held.back()->Send(kPing));
      auto a = held.back()->Read(10s);
      ASSERT_TRUE(a) << i;
      EXPECT_EQ(a->body, "pong");
    }
    Connection past(engine.Port(), "127.0.0.2");
    ASSERT_TRUE(past.connected());
    (void)past.Send(kPing);  // may fail once closed
    EXPECT_FALSE(past.Read(10s));
    EXPECT_TRUE(past.WaitClosed(10s));

    Connection other(engine.Port(), "127.0.0.3");
    ASSERT_TRUE(other.Send(kPing));
    auto a = other.Read(10s);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->body, "pong");

    held.front().reset();
    ASSERT_TRUE(WaitFor([&] { return engine.OpenConnections() == k.bound; }));
    Connection again(engine.Port(), "127.0.0.2");
    ASSERT_TRUE(again.Send(kPing));
    a = again.Read(10s);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->body, "pong");

    const std::string line = LogSince(logged);
    EXPECT_NE(line.find("new connections closed at accept: 127.0.0.2 1 (" + k.reason + ")"), std::string::npos)
        << line;
    engine.Stop();
  }
}

// With the room of descriptors nearly taken, its last part still takes addresses that hold few
// connections, whatever the bound of one address allows; past the whole room nothing is taken
// until connections go.
TEST(ConnectionCounts, TheLastOfTheRoomStaysForAddressesHoldingFew) {
  log::ResetCountsForTest();
  const std::size_t logged = LogToMainLog();
  EngineOptions o;
  o.io_threads = 2;
  o.connections_per_address = 100;
  o.descriptors = 64;  // room 32, its last 16 for addresses holding fewer than 4
  o.trusted_proxies = *TrustedProxies::Parse("10.255.255.1");
  Engine engine(o);
  engine.Handle("GET", "/ping", {[](Context& c) { c.String(200, "pong"); }}, 0, Lane::kCheap);
  ASSERT_TRUE(engine.Listen("127.0.0.1:0"));
  engine.Start();

  std::vector<std::unique_ptr<Connection>> held;
  // Whether a new connection from `ip` is served; a served one stays open.
  auto served = [&](const std::string& ip) {
    auto c = std::make_unique<Connection>(engine.Port(), ip);
    if (!c->connected() || !c->Send(kPing)) return false;
    auto a = c->Read(10s);
    if (!a) return false;
    held.push_back(std::move(c));
    return a->body == "pong";
  };
  struct Step {
    std::string ip;
    int served;
  } steps[] = {
      {"127.0.0.2", 16},  // the room up to its last part
      {"127.0.0.2", 0},   // past it this address holds too many
      {"127.0.0.3", 4},   // one that holds few takes the last part
      {"127.0.0.4", 4}, {"127.0.0.5", 4}, {"127.0.0.6", 4},
      {"127.0.0.7", 0},   // the whole room is taken
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.ip);
    for (int i = 0; i < s.served; ++i) ASSERT_TRUE(served(s.ip)) << i;
    EXPECT_FALSE(served(s.ip));
  }
  EXPECT_EQ(engine.OpenConnections(), 32u);
  held.erase(held.begin(), held.begin() + 16);  // 127.0.0.2's
  ASSERT_TRUE(WaitFor([&] { return engine.OpenConnections() == 16; }));
  EXPECT_TRUE(served("127.0.0.7"));
  EXPECT_TRUE(served("127.0.0.2"));
  const std::string line = LogSince(logged);
  EXPECT_NE(line.find("the room of 32 connections full, its last 16 kept for addresses holding fewer than 4"),
            std::string::npos)
      << line;
  engine.Stop();
}

}  // namespace
}  // namespace plindor::http::connections
