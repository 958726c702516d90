// What a client sends is read within its bounds: trailers within the header limit and the body
// budget, and nothing it sends ends the process. Cheap chains keep workers of their own.
#include "plindor/platform/http/engine.hpp"
#include "plindor/platform/tasks/ranked_pool.hpp"
#include "plindor/platform/tasks/thread_name.hpp"

#include "tests/support/http_client.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace plindor::http {
namespace {

using testsupport::Connection;
using namespace std::chrono_literals;

bool Eventually(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s) {
  for (auto until = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < until;) {
    if (done()) return true;
    std::this_thread::sleep_for(1ms);
  }
  return done();
}

// Handlers that wait until released, counted as they start waiting.
class Blocker {
 public:
  Handler Blocking() {
    return [this](Context& c) {
      std::unique_lock lock(mu_);
      ++blocked_;
      cv_.notify_all();
      cv_.wait(lock, [&] { return released_; });
      c.String(200, "released");
    };
  }
  bool WaitBlocked(int n) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, 10s, [&] { return blocked_ == n; });
  }
  void Release() {
    std::lock_guard lock(mu_);
    released_ = true;
    cv_.notify_all();
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  int blocked_ = 0;
  bool released_ = false;
};

// The names of the threads the chains it is put in front of ran on, in order.
class ChainThreads {
 public:
  Handler Note() {
    return [this](Context&) {
      std::lock_guard lock(mu_);
      names_.push_back(tasks::ThisThreadName());
    };
  }
  std::vector<std::string> Names() {
    std::lock_guard lock(mu_);
    return names_;
  }

 private:
  std::mutex mu_;
  std::vector<std::string> names_;
};

// The head of a chunked POST with one chunk of body, up to its last chunk: a trailer follows.
std::string ChunkedHead(const std::string& path) {
  return "POST " + path + " HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n";
}

class Trailers : public ::testing::Test {
 protected:
  void SetUp() override {
    EngineOptions o;
    o.io_threads = 2;
    o.workers = 2;
    o.header_limit = 64 * 1024;
    o.bodies_in_flight = 8 * 1024 * 1024;
    engine = std::make_unique<Engine>(o);
    // The trailer's fields join the request's.
    engine->Handle("POST", "/echo", {[](Context& c) { c.String(200, c.Body() + " " + std::string(c.Header("X-Sum"))); }});
    engine->Handle("GET", "/ping", {[](Context& c) { c.String(200, "pong"); }}, 0, Lane::kCheap);
    ASSERT_TRUE(engine->Listen("127.0.0.1:0"));
    engine->Start();
  }
  int Port() const { return engine->Port(); }
  bool StillServes() {
    auto a = testsupport::Request(Port(), "GET", "/ping");
    return a && a->status == 200 && a->body == "pong";
  }

  std::unique_ptr<Engine> engine;
};

// The header and the trailer together are read within the header limit; one field longer than
// the fields can hold is refused like any other header too large, and the engine goes on.
TEST_F(Trailers, AreReadWithinTheHeaderLimitTogetherWithTheHeader) {
  const std::size_t head = ChunkedHead("/echo").size() - std::string("5\r\nhello\r\n0\r\n").size();
  const std::size_t limit = 64 * 1024;
  // A trailer of `n` bytes in all, its final empty line included.
  auto trailer = [](std::size_t n) { return "X-Sum: " + std::string(n - 11, 's') + "\r\n\r\n"; };
  struct Case {
    std::string name, trailer;
    int status;  // 0: no answer, the connection closed
  } cases[] = {
      {"small", "X-Sum: abc\r\n\r\n", 200},
      {"header and trailer at the limit", trailer(limit - head - 40), 200},
      {"header and trailer past the limit", trailer(limit - head + 100), 431},
      {"one field of 65 536 bytes", "X-Sum: " + std::string(65536, 'v') + "\r\n\r\n", 431},
      {"two hundred lines of 60 000 bytes", [] {
         std::string t;
         for (int i = 0; i < 200; ++i) t += "X-" + std::to_string(i) + ": " + std::string(60000, 'w') + "\r\n";
         return t + "\r\n";
       }(), 431},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    Connection c(Port());
    ASSERT_TRUE(c.connected());
    // The writes may fail once the engine has refused and closed: the answer tells.
    c.Send(ChunkedHead("/echo") + k.trailer);
    auto a = c.Read(10s);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->status, k.status);
    if (k.status == 200) {
      EXPECT_EQ(a->body.substr(0, 6), "hello ");
    } else {
      EXPECT_TRUE(c.WaitClosed(10s));
    }
    EXPECT_TRUE(StillServes());
  }
  // A chunk's size line is held the same way: an extension past the limit is refused.
  Connection c(Port());
  c.Send("POST /echo HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n5;" + std::string(limit, 'e') +
         "\r\nhello\r\n0\r\n\r\n");
  auto a = c.Read(10s);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->status, 431);
  EXPECT_TRUE(Eventually([&] { return engine->BodyBytesHeld() == 0; }));
}

// A trailer still being sent holds its bytes against the body budget, so many connections
// sending them at once stay within it, and each is refused past the header limit.
TEST_F(Trailers, OfManyConnectionsAtOnceAreHeldInTheBodyBudget) {
  constexpr int kClients = 16;
  std::vector<std::unique_ptr<Connection>> clients;
  const std::string part = "X-Part: " + std::string(20000, 'p') + "\r\n";
  for (int i = 0; i < kClients; ++i) {
    clients.push_back(std::make_unique<Connection>(Port()));
    ASSERT_TRUE(clients.back()->Send(ChunkedHead("/echo") + part));
  }
  // Each holds at least its unfinished trailer, and never more than the header limit with a
  // read's piece of the socket.
  EXPECT_TRUE(Eventually([&] { return engine->BodyBytesHeld() >= kClients * part.size(); }));
  EXPECT_LE(engine->BodyBytesHeld(), kClients * (64u * 1024 + 64u * 1024));
  EXPECT_TRUE(StillServes());
  for (auto& c : clients) {
    for (int i = 0; i < 4; ++i) c->Send(part);  // past 64 KiB together
    auto a = c->Read(10s);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->status, 431);
  }
  EXPECT_TRUE(Eventually([&] { return engine->BodyBytesHeld() == 0; }));
  EXPECT_TRUE(StillServes());
}

// A heavy chain that ends after the engine stopped still gets past its close watch: the engine
// goes away instead of waiting for I/O threads that run no more.
TEST(HeavyChain, EndingAfterTheEngineStoppedLetsTheEngineGo) {
  EngineOptions o;
  o.io_threads = 2;
  o.workers = 1;
  auto engine = std::make_unique<Engine>(o);
  Blocker blocker;
  engine->Handle("GET", "/heavy", {blocker.Blocking()});
  ASSERT_TRUE(engine->Listen("127.0.0.1:0"));
  engine->Start();
  Connection c(engine->Port());
  ASSERT_TRUE(c.Send("GET /heavy HTTP/1.1\r\nHost: x\r\n\r\n"));
  ASSERT_TRUE(blocker.WaitBlocked(1));
  engine->Stop();
  blocker.Release();
  auto gone = std::async(std::launch::async, [&] { engine.reset(); });
  EXPECT_EQ(gone.wait_for(30s), std::future_status::ready);
}

// Thousands of requests pipelined in one write are each answered, in order, without their chains
// nesting on one stack.
TEST_F(Trailers, ManyPipelinedRequestsInOneWriteAreAnsweredInOrder) {
  constexpr int kRequests = 5000;
  std::string all;
  for (int i = 0; i < kRequests; ++i) all += "GET /ping HTTP/1.1\r\nHost: x\r\n\r\n";
  Connection c(Port());
  ASSERT_TRUE(c.Send(all));
  for (int i = 0; i < kRequests; ++i) {
    auto a = c.Read(10s);
    ASSERT_TRUE(a) << i;
    ASSERT_EQ(a->body, "pong") << i;
  }
}

// Cheap chains have workers of their own: with every heavy slot taken and a cheap chain blocked
// on a lane, a cheap request is still answered.
TEST(CheapLane, IsServedWhileTheHeavySlotsAndTheInlineThreadAreTaken) {
  EngineOptions o;
  o.io_threads = 2;
  o.workers = 2;
  o.cheap_workers = 1;
  o.client_heavy = 2;
  Engine engine(o);
  Blocker blocker;
  auto block = blocker.Blocking();
  engine.Handle("GET", "/heavy", {block});
  engine.Handle("GET", "/cheap-block", {block}, 0, Lane::kCheap);
  engine.Handle("GET", "/ping", {[](Context& c) { c.String(200, "pong"); }}, 0, Lane::kCheap);
  ASSERT_TRUE(engine.Listen("127.0.0.1:0"));
  engine.Start();
  std::vector<std::unique_ptr<Connection>> holders;
  for (const char* path : {"/heavy", "/heavy", "/cheap-block"}) {
    holders.push_back(std::make_unique<Connection>(engine.Port()));
    ASSERT_TRUE(holders.back()->Send(std::string("GET ") + path + " HTTP/1.1\r\nHost: x\r\n\r\n"));
    ASSERT_TRUE(blocker.WaitBlocked(static_cast<int>(holders.size())));
  }
  auto pong = testsupport::Request(engine.Port(), "GET", "/ping");
  blocker.Release();
  ASSERT_TRUE(pong);
  EXPECT_EQ(pong->body, "pong");
  for (auto& h : holders) {
    auto a = h->Read(10s);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->body, "released");
  }
}

// A lane's other connections are read while its thread runs a chain: with one lane, which also
// holds the acceptor, a cheap chain blocked on the lane's own thread leaves a helper serving the
// lane, so a new connection's ping is answered (on the cheap worker, the lane running a chain).
TEST(CheapLane, ALanesOtherConnectionsAreServedWhileItsThreadRunsAChain) {
  EngineOptions o;
  o.io_threads = 1;
  o.workers = 1;
  o.cheap_workers = 1;
  Engine engine(o);
  Blocker blocker;
  auto block = blocker.Blocking();
  ChainThreads threads;
  engine.Handle("GET", "/cheap-block", {threads.Note(), block}, 0, Lane::kCheap);
  engine.Handle("GET", "/ping", {threads.Note(), [](Context& c) { c.String(200, "pong"); }}, 0, Lane::kCheap);
  ASSERT_TRUE(engine.Listen("127.0.0.1:0"));
  engine.Start();
  Connection holder(engine.Port());
  ASSERT_TRUE(holder.Send("GET /cheap-block HTTP/1.1\r\nHost: x\r\n\r\n"));
  ASSERT_TRUE(blocker.WaitBlocked(1));
  auto pong = testsupport::Request(engine.Port(), "GET", "/ping");
  blocker.Release();
  ASSERT_TRUE(pong);
  EXPECT_EQ(pong->body, "pong");
  auto released = holder.Read(10s);
  ASSERT_TRUE(released);
  EXPECT_EQ(released->body, "released");
  EXPECT_EQ(threads.Names(), (std::vector<std::string>{"http-io", "http-worker"}));
}

// Connections go to the lane with the fewest (the acceptor's counting one): with two lanes the
// first and third share the second lane. The first chain there keeps a helper, since the other
// connection could send; once both chains run, every connection of the lane is in a chain, so
// both run on the lane's own two threads rather than on a worker.
TEST(CheapLane, ALaneWhoseConnectionsAreAllInChainsRunsThemOnItsOwnThreads) {
  EngineOptions o;
  o.io_threads = 2;
  Engine engine(o);
  Blocker blocker;
  auto block = blocker.Blocking();
  ChainThreads threads;
  engine.Handle("GET", "/cheap-block", {threads.Note(), block}, 0, Lane::kCheap);
  // A heavy route: it runs on a worker, so no lane runs a chain while the connections are placed.
  engine.Handle("GET", "/placed", {[](Context& c) { c.String(200, "placed"); }});
  ASSERT_TRUE(engine.Listen("127.0.0.1:0"));
  engine.Start();
  std::vector<std::unique_ptr<Connection>> c;
  for (int i = 0; i < 3; ++i) {
    c.push_back(std::make_unique<Connection>(engine.Port()));
    ASSERT_TRUE(c.back()->Send("GET /placed HTTP/1.1\r\nHost: x\r\n\r\n"));
    ASSERT_TRUE(c.back()->Read(10s));
  }
  for (int i : {0, 2}) {
    ASSERT_TRUE(c[i]->Send("GET /cheap-block HTTP/1.1\r\nHost: x\r\n\r\n"));
    ASSERT_TRUE(blocker.WaitBlocked(i == 0 ? 1 : 2));
  }
  blocker.Release();
  for (int i : {0, 2}) {
    auto a = c[i]->Read(10s);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->body, "released");
  }
  auto names = threads.Names();
  std::ranges::sort(names);  // which of the lane's two threads read which request is theirs
  EXPECT_EQ(names, (std::vector<std::string>{"http-help", "http-io"}));
}

// A ranked route waits in its owner's queue and runs on that queue's threads, holding no heavy
// worker; one whose place went to another is answered through its chain, told so.
TEST(RankedLane, RunsOnItsQueuesThreadsAndAnswersThoseLeftOut) {
  tasks::RankedPool queue(1, 1);
  EngineOptions o;
  o.io_threads = 2;
  o.workers = 1;
  o.ranked_lane = [&queue](Context& c, std::function<void()> run, std::function<void()> refuse) {
    queue.Post(std::stoull(std::string(c.Header("X-Rank"))), std::move(run), std::move(refuse));
  };
  Engine engine(o);
  Blocker blocker;
  auto block = blocker.Blocking();
  engine.Handle("GET", "/heavy", {block});
  engine.Handle("GET", "/ranked", {[&](Context& c) {
                  if (c.Query("block") == "1") return block(c);
                  c.String(200, c.LaneRefused() ? "refused" : queue.OnPoolThread() ? "on the queue" : "elsewhere");
                }},
                0, Lane::kRanked);
  ASSERT_TRUE(engine.Listen("127.0.0.1:0"));
  engine.Start();
  auto blocked_at = [&](int n) { return blocker.WaitBlocked(n); };
  Connection heavy(engine.Port());
  ASSERT_TRUE(heavy.Send("GET /heavy HTTP/1.1\r\nHost: x\r\n\r\n"));
  ASSERT_TRUE(blocked_at(1));  // the one heavy worker is taken
  auto ranked = testsupport::Request(engine.Port(), "GET", "/ranked", {"X-Rank: 0"});
  ASSERT_TRUE(ranked);
  EXPECT_EQ(ranked->body, "on the queue");

  Connection holder(engine.Port()), queued(engine.Port()), newer(engine.Port());
  ASSERT_TRUE(holder.Send("GET /ranked?block=1 HTTP/1.1\r\nHost: x\r\nX-Rank: 0\r\n\r\n"));
  ASSERT_TRUE(blocked_at(2));  // the queue's thread is taken
  ASSERT_TRUE(queued.Send("GET /ranked HTTP/1.1\r\nHost: x\r\nX-Rank: 3\r\n\r\n"));
  ASSERT_TRUE(Eventually([&] { return queue.Queued() == 1; }));
  ASSERT_TRUE(newer.Send("GET /ranked HTTP/1.1\r\nHost: x\r\nX-Rank: 1\r\n\r\n"));
  auto left_out = queued.Read(10s);
  ASSERT_TRUE(left_out);
  EXPECT_EQ(left_out->body, "refused");
  blocker.Release();
  for (Connection* c : {&heavy, &holder}) {
    auto a = c->Read(10s);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->body, "released");
  }
  auto ran = newer.Read(10s);
  ASSERT_TRUE(ran);
  EXPECT_EQ(ran->body, "on the queue");
}

}  // namespace
}  // namespace plindor::http
