#include "plindor/platform/http/engine.hpp"
#include "plindor/platform/http/fair_queue.hpp"
#include "plindor/platform/tasks/wait_class.hpp"

#include "tests/support/http_client.hpp"
#include "tests/support/wait.hpp"

#include <gtest/gtest.h>

#include <sys/socket.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

namespace plindor::http {
namespace {

using testsupport::Connection;
using namespace std::chrono_literals;

using testsupport::WaitFor;

// The order tasks start in: a client's own beyond its turns wait; freed turns go round the
// clients, signed-in ones first; a client's full queue refuses at once.
TEST(FairQueue, TurnsGoRoundTheClientsSignedInFirst) {
  FairQueue q({.slots = 2, .per_client = 1, .queue_per_client = 2});
  std::vector<std::string> started;
  auto task = [&](std::string name) { return [&started, name] { started.push_back(name); }; };
  EXPECT_EQ(q.Submit("a", false, task("a1")), FairQueue::Admit::kStarted);
  EXPECT_EQ(q.Submit("a", false, task("a2")), FairQueue::Admit::kQueued);  // a's turn is taken
  EXPECT_EQ(q.Submit("a", false, task("a3")), FairQueue::Admit::kQueued);
  EXPECT_EQ(q.Submit("a", false, task("a4")), FairQueue::Admit::kFull);
  EXPECT_EQ(q.Submit("b", false, task("b1")), FairQueue::Admit::kStarted);  // a slot was free
  EXPECT_EQ(q.Submit("b", false, task("b2")), FairQueue::Admit::kQueued);
  EXPECT_EQ(q.Submit("s", true, task("s1")), FairQueue::Admit::kQueued);  // both slots taken
  EXPECT_EQ(q.Running(), 2u);
  EXPECT_EQ(q.Waiting(), 4u);
  q.Done("a");  // the signed-in client goes first, then the anonymous ones in turn
  q.Done("s");
  q.Done("b");
  q.Done("a");
  q.Done("b");
  EXPECT_EQ(started, (std::vector<std::string>{"a1", "b1", "s1", "a2", "b2", "a3"}));
  q.Done("a");
  EXPECT_EQ(q.Running(), 0u);
  EXPECT_EQ(q.Waiting(), 0u);
  EXPECT_EQ(q.Submit("a", false, task("a5")), FairQueue::Admit::kStarted);  // nothing left of before
}

// A small engine whose heavy route blocks until released; the client key is the "X-Client"
// header, so that one address stands for several clients.
class SchedulingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EngineOptions o;
    o.io_threads = 2;
    o.workers = 3;
    o.light_workers = light_workers;
    o.cheap_workers = 1;
    o.client_heavy = 2;
    o.client_queue = 1;
    o.client_key = [](const Context& c) { return ClientKey{std::string(c.Header("X-Client")), false}; };
    o.on_refusal = [](const Refusal& r) -> std::optional<RefusalAnswer> {
      return RefusalAnswer{"application/json", "{\"limit\":" + std::to_string(r.limit) + "}"};
    };
    engine = std::make_unique<Engine>(o);
    engine->Handle("GET", "/heavy", {[this](Context& c) {
                     std::stop_callback wake(c.StopToken(), [this] {
                       std::lock_guard lock(mu);
                       cv.notify_all();
                     });
                     std::unique_lock lock(mu);
                     ++started;
                     cv.notify_all();
                     cv.wait_for(lock, 10s, [&] { return released || c.Cancelled(); });
                     saw_cancel = saw_cancel || c.Cancelled();
                     c.String(200, "heavy");
                   }});
    engine->Handle("GET", "/ping", {[](Context& c) { c.String(200, "pong"); }}, 0, Lane::kCheap);
    engine->Handle("GET", "/free", {[](Context& c) { c.String(200, "free"); }}, 0, Lane::kFree);
    engine->Handle("GET", "/cheap-wait", {[this](Context& c) {
                     std::unique_lock lock(mu);
                     ++cheap_started;
                     cv.notify_all();
                     cv.wait_for(lock, 10s, [&] { return released; });
                     c.String(200, "waited");
                   }}, 0, Lane::kCheap);
    engine->Handle("GET", "/weigh", {[this](Context& c) {
                     std::lock_guard lock(weights_mu);
                     weights.emplace_back(std::string(c.Header("X-Client")), tasks::CurrentWaitWeight());
                     c.String(200, "weighed");
                   }});
    ASSERT_TRUE(engine->Listen("127.0.0.1:0"));
    port = engine->Port();
    engine->Start();
  }
  void TearDown() override {
    Release();
    engine->Stop();
  }

  std::unique_ptr<Connection> SendHeavy(const std::string& client) {
    auto c = std::make_unique<Connection>(port);
    EXPECT_TRUE(c->Send("GET /heavy HTTP/1.1\r\nHost: x\r\nX-Client: " + client + "\r\n\r\n"));
    return c;
  }
  bool StartedComesTo(int n) {
    std::unique_lock lock(mu);
    return cv.wait_for(lock, 10s, [&] { return started == n; });
  }
  void Release() {
    std::lock_guard lock(mu);
    released = true;
    cv.notify_all();
  }

  std::mutex mu;
  std::condition_variable cv;
  int started = 0;
  int cheap_started = 0;
  bool released = false, saw_cancel = false;
  std::mutex weights_mu;
  std::vector<std::pair<std::string, std::chrono::nanoseconds>> weights;  // by /weigh
  std::unique_ptr<Engine> engine;
  int port = 0;
  unsigned light_workers = 0;  // so that `workers` are every heavy slot
};

// Every heavy slot busy and more waiting: a cheap request is still answered at once, on its own
// workers or the I/O thread.
TEST_F(SchedulingTest, APingIsAnsweredWhileEveryHeavySlotIsBusy) {
  std::vector<std::unique_ptr<Connection>> held;
  for (const char* client : {"a", "a", "b", "c"}) held.push_back(SendHeavy(client));
  ASSERT_TRUE(StartedComesTo(3));
  ASSERT_TRUE(WaitFor([&] { return engine->HeavyWaiting() == 1; }));
  for (int i = 0; i < 4; ++i) {
    auto a = testsupport::Request(port, "GET", "/ping");
    ASSERT_TRUE(a);
    EXPECT_EQ(a->body, "pong");
  }
  Release();
  for (auto& c : held) {
    auto a = c->Read(10s);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->body, "heavy");
  }
}

// Cheap chains waiting (on a stalled peer, say) in every cheap turn (4, the least): the rest wait
// for a turn holding no thread, and a free route (a ping) is answered on the I/O thread that read
// it.
TEST_F(SchedulingTest, CheapChainsPastTheirTurnsHoldNoThreadAndAFreeRouteIsAnswered) {
  std::vector<std::unique_ptr<Connection>> waiting;
  for (int i = 0; i < 12; ++i) {
    waiting.push_back(std::make_unique<Connection>(port));
    ASSERT_TRUE(waiting.back()->Send("GET /cheap-wait HTTP/1.1\r\nHost: x\r\n\r\n"));
  }
  {
    std::unique_lock lock(mu);
    ASSERT_TRUE(cv.wait_for(lock, 10s, [&] { return cheap_started == 4; })) << cheap_started;
  }
  for (int i = 0; i < 4; ++i) {
    Connection fresh(port);
    ASSERT_TRUE(fresh.Send("GET /free HTTP/1.1\r\nHost: x\r\n\r\n"));
    auto a = fresh.Read(5s);
    ASSERT_TRUE(a) << "a free route waited behind the cheap chains";
    EXPECT_EQ(a->body, "free");
  }
  {
    std::lock_guard lock(mu);
    EXPECT_EQ(cheap_started, 4) << "no more than the turns";
  }
  Release();
  for (auto& c : waiting) {
    auto a = c->Read(10s);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->body, "waited");
  }
}

class LightSlotsTest : public SchedulingTest {
 protected:
  void SetUp() override {
    light_workers = 2;
    SchedulingTest::SetUp();
  }
};

// Every heavy slot held: a light client (here one not known yet) still starts on a light worker,
// one at a time of its own, so that another light client finds the other.
TEST_F(LightSlotsTest, ALightClientStartsWhileEveryOtherSlotIsHeld) {
  std::vector<std::unique_ptr<Connection>> held;
  for (const char* client : {"a", "a", "b"}) held.push_back(SendHeavy(client));
  ASSERT_TRUE(StartedComesTo(3));
  EXPECT_EQ(engine->HeavyWaiting(), 0u);
  held.push_back(SendHeavy("c"));
  ASSERT_TRUE(StartedComesTo(4));
  held.push_back(SendHeavy("c"));
  ASSERT_TRUE(WaitFor([&] { return engine->HeavyWaiting() == 1; }));
  held.push_back(SendHeavy("d"));
  ASSERT_TRUE(StartedComesTo(5));
  EXPECT_EQ(engine->HeavyWaiting(), 1u) << "c's second waits for a slot";
  EXPECT_EQ(engine->HeavyRunning(), 5u);
  Release();
  for (auto& c : held) {
    auto a = c->Read(10s);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->body, "heavy");
  }
}

// One client runs only its turns and waits in its own queue; past the queue it is answered 503
// with Retry-After and the refusal handler's body, on a connection that lives; another client's
// request starts meanwhile.
TEST_F(SchedulingTest, OneClientsHeavyRequestsAreLimitedWhileAnothersRun) {
  auto a1 = SendHeavy("a"), a2 = SendHeavy("a");
  ASSERT_TRUE(StartedComesTo(2));
  auto a3 = SendHeavy("a");
  ASSERT_TRUE(WaitFor([&] { return engine->HeavyWaiting() == 1; }));
  auto a4 = SendHeavy("a");
  auto refused = a4->Read(10s);
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 503);
  EXPECT_EQ(refused->Header("Retry-After"), "1");
  EXPECT_EQ(refused->body, "{\"limit\":1}");
  ASSERT_TRUE(a4->Send("GET /ping HTTP/1.1\r\nHost: x\r\n\r\n"));
  auto after = a4->Read(10s);
  ASSERT_TRUE(after);
  EXPECT_EQ(after->body, "pong");

  auto b = SendHeavy("b");
  ASSERT_TRUE(StartedComesTo(3));
  EXPECT_EQ(engine->HeavyWaiting(), 1u);  // a's third still waits for a's turn
  Release();
  for (auto* c : {a1.get(), a2.get(), a3.get(), b.get()}) {
    auto a = c->Read(10s);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->body, "heavy");
  }
}

// A client that leaves stops its work: a running chain sees Cancelled, a waiting request is not
// started.
TEST_F(SchedulingTest, WorkForAClientThatLeftStops) {
  auto running = SendHeavy("a");
  ASSERT_TRUE(StartedComesTo(1));
  auto held_one = SendHeavy("a");
  ASSERT_TRUE(StartedComesTo(2));
  auto waiting = SendHeavy("a");
  ASSERT_TRUE(WaitFor([&] { return engine->HeavyWaiting() == 1; }));
  waiting.reset();
  running.reset();
  {
    std::unique_lock lock(mu);
    ASSERT_TRUE(cv.wait_for(lock, 10s, [&] { return saw_cancel; }));
  }
  Release();
  auto a = held_one->Read(10s);
  ASSERT_TRUE(a);
  ASSERT_TRUE(WaitFor([&] { return engine->HeavyRunning() == 0 && engine->HeavyWaiting() == 0; }));
  std::lock_guard lock(mu);
  EXPECT_EQ(started, 2);
}

// A heavy chain carries its client's weight, for the pools it waits on: the slot time its requests
// held; a client not seen before weighs nothing.
TEST_F(SchedulingTest, AHeavyChainCarriesItsClientsWeight) {
  // Held meanwhile, so that the clients that end are remembered.
  auto holder = SendHeavy("holder");
  ASSERT_TRUE(StartedComesTo(1));
  for (const char* client : {"a", "a", "b"}) {
    Connection c(port);
    ASSERT_TRUE(c.Send(std::string("GET /weigh HTTP/1.1\r\nHost: x\r\nX-Client: ") + client + "\r\n\r\n"));
    auto a = c.Read(10s);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->body, "weighed");
    // The turn is given back after the answer is written: the next request follows its end.
    ASSERT_TRUE(WaitFor([&] { return engine->HeavyRunning() == 1; }));
  }
  Release();
  ASSERT_TRUE(holder->Read(10s));
  std::lock_guard lock(weights_mu);
  ASSERT_EQ(weights.size(), 3u);
  EXPECT_EQ(weights[0].second, 0ns) << "a, new";
  EXPECT_GT(weights[1].second, 0ns) << "a, after one request";
  EXPECT_EQ(weights[2].second, 0ns) << "b, new";
}

// A client that stops reading is cut after the write idle time, whatever the answer's size and
// however it is sent: held for the I/O threads, written by the worker past the answers' budget,
// or streamed.
TEST(SchedulingWrites, AStalledReaderIsCutAfterTheIdleTime) {
  constexpr std::size_t kAnswer = 32 * 1024 * 1024;  // more than the loopback buffers take
  struct Case {
    std::string name, path;
    std::uint64_t answers_in_flight;
  } cases[] = {
      {"held", "/big", 2 * kAnswer},
      {"past the budget", "/big", 1024},
      {"streamed", "/stream", 2 * kAnswer},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    EngineOptions o;
    o.io_threads = 2;
    o.workers = 2;
    o.write_idle_timeout = 300ms;
    o.answers_in_flight = k.answers_in_flight;
    Engine engine(o);
    std::atomic<bool> began{false}, stream_failed{false};
    engine.Handle("GET", "/big", {[&](Context& c) {
                    began = true;
                    c.String(200, std::string(kAnswer, 'b'));
                  }});
    engine.Handle("GET", "/stream", {[&](Context& c) {
                    began = true;
                    BodyStream& out = c.StreamBody(kAnswer);
                    std::string piece(64 * 1024, 's');
                    for (std::size_t sent = 0; sent < kAnswer; sent += piece.size())
                      if (!out.Write(piece)) return stream_failed.store(true);
                  }});
    ASSERT_TRUE(engine.Listen("127.0.0.1:0"));
    engine.Start();
    Connection reader(engine.Port());  // never reads
    ASSERT_TRUE(reader.Send("GET " + k.path + " HTTP/1.1\r\nHost: x\r\n\r\n"));
    ASSERT_TRUE(WaitFor([&] { return began.load(); }));
    // Within far less than the 60 s a piece used to get: the whole answer never went out.
    ASSERT_TRUE(WaitFor([&] { return engine.HeavyRunning() == 0 && engine.AnswerBytesHeld() == 0; }));
    if (k.path == "/stream") {
      EXPECT_TRUE(stream_failed.load());
    }
    engine.Stop();
  }
}

}  // namespace
}  // namespace plindor::http
