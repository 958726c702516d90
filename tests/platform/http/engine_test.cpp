#include "plindor/platform/http/engine.hpp"

#include "plindor/platform/log/log.hpp"
#include "plindor/platform/processors.hpp"

#include "tests/support/http_client.hpp"
#include "tests/support/process.hpp"

#include <gtest/gtest.h>

#include <sched.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

namespace plindor::http {
namespace {

using testsupport::Connection;
using namespace std::chrono_literals;

// A POST of `size` bytes in one chunk, or with its length declared (and the body unless `send_body`
// is false).
std::string Chunked(const std::string& path, std::size_t size) {
  std::ostringstream hex;
  hex << std::hex << size;
  return "POST " + path + " HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n" + hex.str() + "\r\n" +
         std::string(size, 'c') + "\r\n0\r\n\r\n";
}
std::string Declared(const std::string& path, std::size_t size, const std::string& more_head = {},
                     bool send_body = true) {
  return "POST " + path + " HTTP/1.1\r\nHost: x\r\n" + more_head + "Content-Length: " + std::to_string(size) +
         "\r\n\r\n" + (send_body ? std::string(size, 'd') : std::string());
}

class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::WriteFile(dir / "big.txt", std::string(200000, 'x'));
    engine.Handle("GET", "/echo", {[](Context& c) {
                    c.String(200, c.Method() + " " + c.Path() + " ?" + c.Req().raw_query + " from " + c.ClientIP());
                  }},
                  0, Lane::kCheap);
    engine.Handle("POST", "/echo", {[](Context& c) { c.String(200, "got " + c.Body()); }});
    engine.Handle("GET", "/fields", {[](Context& c) {
                    std::string out;
                    for (const auto& [name, value] : c.Req().headers) out += std::string(name) + "=" + std::string(value) + ";";
                    c.String(200, out);
                  }});
    engine.Handle("POST", "/large", {[](Context& c) { c.String(200, "got " + std::to_string(c.Body().size())); }}, 4096);
    engine.Handle("GET", "/block", {[this](Context& c) {
                    std::unique_lock lock(block_mu);
                    ++blocked;
                    block_cv.notify_all();
                    block_cv.wait(lock, [this] { return released; });
                    c.String(200, "unblocked");
                  }});
    engine.Handle("GET", "/throw", {[](Context&) -> void { throw std::runtime_error("boom"); }});
    engine.Handle("GET", "/after", {[this](Context& c) {
                    c.String(201, "the answer");
                    c.AfterAnswer([this](const Context& done) {
                      std::unique_lock lock(block_mu);
                      after_saw_answered = block_cv.wait_for(lock, 10s, [this] { return answered; });
                      after_saw = std::to_string(done.Status()) + " " + done.ResponseBody();
                      block_cv.notify_all();
                    });
                    c.AfterAnswer([](const Context&) { throw std::runtime_error("after boom"); });
                  }});
    engine.Handle("GET", "/head", {[](Context& c) {
                    c.SetHeader("X-First", "1");
                    c.String(c.Query("status").empty() ? 200 : 204, "body");
                    for (const char* name : {"X-Padded", "Date", "Content-Length", "Connection"})
                      if (std::string v = c.Query(name); !v.empty()) c.SetHeader(name, v);
                  }});
    engine.Handle("GET", "/file", {[this](Context& c) { c.File(dir / "big.txt", "text/plain; charset=utf-8"); }});
    engine.Handle("HEAD", "/file", {[this](Context& c) { c.File(dir / "big.txt", "text/plain; charset=utf-8"); }});
    ASSERT_TRUE(engine.Listen("127.0.0.1:0"));
    port = engine.Port();
    engine.Start();
  }

  static EngineOptions Options() {
    EngineOptions o;
    o.io_threads = 2;
    o.workers = 4;
    o.client_heavy = 4;  // one client address here
    o.header_limit = 4096;
    o.body_limit = 1024;
    o.read_timeout = 300ms;
    return o;
  }

  void Release() {
    std::lock_guard lock(block_mu);
    released = true;
    block_cv.notify_all();
  }

  testsupport::TempDir dir;
  std::mutex block_mu;
  std::condition_variable block_cv;
  int blocked = 0;
  bool released = false;
  bool answered = false, after_saw_answered = false;
  std::string after_saw;
  Engine engine{Options()};
  int port = 0;
};

TEST_F(EngineTest, KeepAliveServesPipelinedRequestsAndHttp10Closes) {
  Connection c(port);
  ASSERT_TRUE(c.connected());
  ASSERT_TRUE(c.Send("GET /echo?a=1 HTTP/1.1\r\nHost: x\r\n\r\nPOST /echo HTTP/1.1\r\nHost: x\r\nContent-Length: 3\r\n\r\nabc"));
  auto first = c.Read();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->status, 200);
  EXPECT_EQ(first->body, "GET /echo ?a=1 from 127.0.0.1");
  EXPECT_FALSE(first->Header("Date").empty());
  auto second = c.Read();
  ASSERT_TRUE(second);
  EXPECT_EQ(second->body, "got abc");

  Connection old(port);
  ASSERT_TRUE(old.Send("GET /echo HTTP/1.0\r\n\r\n"));
  auto a = old.Read();
  ASSERT_TRUE(a);
  EXPECT_EQ(a->status, 200);
  EXPECT_TRUE(old.WaitClosed(2s));
}

// A connection's requests each get their own fields, whether they fit the connection's block
// for them or take more than it: one larger header between small ones leaves nothing behind.
TEST_F(EngineTest, EachRequestOfAConnectionGetsItsOwnFieldsSmallOrLarge) {
  auto head = [](int fields, std::size_t size) {
    std::string out = "GET /fields HTTP/1.1\r\nHost: x\r\n";
    std::string expected = "Host=x;";
    for (int i = 0; i < fields; ++i) {
      std::string value(size, static_cast<char>('a' + i % 26));
      out += "X-F" + std::to_string(i) + ": " + value + "\r\n";
      expected += "X-F" + std::to_string(i) + "=" + value + ";";
    }
    return std::pair{out + "\r\n", expected};
  };
  // Within the test's 4 KiB header limit; the large ones past the block by their size or their count.
  const std::vector<std::pair<int, std::size_t>> sizes = {{1, 3}, {12, 250}, {2, 10}, {60, 20}, {1, 1}};
  Connection c(port);
  ASSERT_TRUE(c.connected());
  for (const auto& [fields, size] : sizes) {
    auto [request, expected] = head(fields, size);
    ASSERT_TRUE(c.Send(request));
    auto answer = c.Read();
    ASSERT_TRUE(answer) << fields << " fields";
    EXPECT_EQ(answer->status, 200);
    EXPECT_EQ(answer->body, expected) << fields << " fields of " << size << " bytes";
  }
}

// The head lists the answer's own fields in their order, then Date unless the answer has one, the
// keep-alive field the version needs, and the length of the body actually sent.
TEST_F(EngineTest, AnswerHeadsKeepTheFieldsAndTheirOrder) {
  using Fields = std::vector<std::pair<std::string, std::string>>;
  const std::string type = "text/plain; charset=utf-8";
  struct Case {
    std::string request;
    Fields want;  // "*": any value
    bool closes;
  } cases[] = {
      {"GET /head HTTP/1.1\r\nHost: x\r\n\r\n",
       {{"X-First", "1"}, {"Content-Type", type}, {"Date", "*"}, {"Content-Length", "4"}}, false},
      {"GET /head?Date=Mon,%2001%20Jan%202024%2000:00:00%20GMT HTTP/1.1\r\nHost: x\r\n\r\n",
       {{"X-First", "1"}, {"Content-Type", type}, {"Date", "Mon, 01 Jan 2024 00:00:00 GMT"}, {"Content-Length", "4"}},
       false},
      {"GET /head?Content-Length=999 HTTP/1.1\r\nHost: x\r\n\r\n",
       {{"X-First", "1"}, {"Content-Type", type}, {"Date", "*"}, {"Content-Length", "4"}}, false},
      {"GET /head?X-Padded=%20%09a%20b%20%09 HTTP/1.1\r\nHost: x\r\n\r\n",
       {{"X-First", "1"}, {"Content-Type", type}, {"X-Padded", "a b"}, {"Date", "*"}, {"Content-Length", "4"}}, false},
      {"GET /head?status=204 HTTP/1.1\r\nHost: x\r\n\r\n",
       {{"X-First", "1"}, {"Content-Type", type}, {"Date", "*"}, {"Content-Length", "0"}}, false},
      {"GET /head HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n",
       {{"X-First", "1"}, {"Content-Type", type}, {"Date", "*"}, {"Connection", "close"}, {"Content-Length", "4"}},
       true},
      {"GET /head HTTP/1.0\r\nConnection: keep-alive\r\n\r\n",
       {{"X-First", "1"}, {"Content-Type", type}, {"Date", "*"}, {"Connection", "keep-alive"}, {"Content-Length", "4"}},
       false},
      {"GET /head?Connection=close HTTP/1.1\r\nHost: x\r\n\r\n",
       {{"X-First", "1"}, {"Content-Type", type}, {"Date", "*"}, {"Connection", "close"}, {"Content-Length", "4"}},
       true},
  };
  for (const auto& c : cases) {
    Connection conn(port);
    ASSERT_TRUE(conn.Send(c.request));
    auto a = conn.Read();
    ASSERT_TRUE(a) << c.request;
    ASSERT_EQ(a->headers.size(), c.want.size()) << c.request;
    for (std::size_t i = 0; i < c.want.size(); ++i) {
      EXPECT_EQ(a->headers[i].first, c.want[i].first) << c.request;
      if (c.want[i].second != "*") {
        EXPECT_EQ(a->headers[i].second, c.want[i].second) << c.request;
      }
    }
    EXPECT_EQ(conn.WaitClosed(c.closes ? 2s : 100ms), c.closes) << c.request;  // idle ones close after 300 ms
  }
}

TEST_F(EngineTest, RequestsThatCannotBeReadAreAnsweredAndClosed) {
  struct Case {
    std::string name, bytes;
    int status;
    int or_status = 0;  // as good an answer, whichever the reads' pieces meet first
  };
  const std::string long_query = "?k=" + std::string(600, 'a');  // past the first read's 512 bytes
  const std::vector<Case> cases = {
      {"header too large", "GET /echo HTTP/1.1\r\nHost: x\r\nX-Big: " + std::string(5000, 'a') + "\r\n\r\n", 431},
      // A line ended by LF alone is refused at once whatever the head's length.
      {"bare LF", "GET /echo HTTP/1.1\nHost: x\n\n", 400},
      {"bare LF, long request line", "GET /echo" + long_query + " HTTP/1.1\nHost: x\n\n", 400},
      {"bare LF, long field", "GET /echo HTTP/1.1\r\nHost: x\r\nX-Long: " + std::string(700, 'a') + "\n\r\n", 400},
      {"bare LF ending the head", "GET /echo" + long_query + " HTTP/1.1\r\nHost: x\r\n\n", 400},
      {"bare LF past the header limit", "GET /echo?k=" + std::string(5000, 'a') + " HTTP/1.1\nHost: x\n\n", 431, 400},
      {"no Host on HTTP/1.1", "GET /echo HTTP/1.1\r\n\r\n", 400},
      {"two Host fields", "GET /echo HTTP/1.1\r\nHost: x\r\nHost: y\r\n\r\n", 400},
      {"two Host fields on HTTP/1.0", "GET /echo HTTP/1.0\r\nHost: x\r\nhost: x\r\n\r\n", 400},
      {"declared body too large", "POST /echo HTTP/1.1\r\nHost: x\r\nContent-Length: 5000\r\n\r\n", 413},
      {"chunked body too large",
       "POST /echo HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n800\r\n" + std::string(2048, 'b') + "\r\n0\r\n\r\n",
       413},
      {"garbage request line", "BLAH\r\n\r\n", 400},
      {"bad field", "GET /echo HTTP/1.1\r\nHost: x\r\nno colon here\r\n\r\n", 400},
      {"bad escape in path", "GET /echo%zz HTTP/1.1\r\nHost: x\r\n\r\n", 400},
      {"target without slash", "GET echo HTTP/1.1\r\nHost: x\r\n\r\n", 400},
      {"bad content length", "POST /echo HTTP/1.1\r\nHost: x\r\nContent-Length: -1\r\n\r\n", 400},
      // A body whose length is in doubt is never read.
      {"final coding not chunked",
       "POST /echo HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: xchunked\r\nContent-Length: 3\r\n\r\nabc", 400},
      {"final coding not chunked, no length", "POST /echo HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked, gzip\r\n\r\n",
       400},
      {"chunked twice",
       "POST /echo HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n\r\n", 400},
      {"chunked twice in one field",
       "POST /echo HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked, chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n", 400},
      {"both headers", "POST /echo HTTP/1.1\r\nHost: x\r\nContent-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\nabc",
       400},
      {"both headers, coding first",
       "POST /echo HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: gzip, chunked\r\nContent-Length: 3\r\n\r\nabc", 400},
      // A coding the server cannot decode: its bytes are not the body the client means.
      {"unknown coding before chunked",
       "POST /echo HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: gzip, chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n", 501},
      {"unknown coding in its own field",
       "POST /echo HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: gzip\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n", 501},
      {"unknown coding alone", "POST /echo HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: gzip\r\n\r\nabc", 501},
      {"coding on a GET", "GET /echo HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: deflate, chunked\r\n\r\n0\r\n\r\n", 501},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    Connection c(port);
    ASSERT_TRUE(c.Send(k.bytes));
    auto a = c.Read();
    ASSERT_TRUE(a);
    EXPECT_TRUE(a->status == k.status || (k.or_status && a->status == k.or_status)) << a->status;
    EXPECT_EQ(a->Header("Connection"), "close");
    EXPECT_TRUE(c.WaitClosed(3s));
  }
  // The server goes on serving, a chunked body included; a long head whose lines end in CRLF, and
  // an HTTP/1.0 request without Host, are served.
  auto ok = testsupport::Request(port, "GET", "/echo");
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->status, 200);
  for (const std::string& served : {"GET /echo" + long_query + " HTTP/1.1\r\nHost: x\r\n\r\n",
                                    std::string("GET /echo HTTP/1.0\r\n\r\n")}) {
    Connection c(port);
    ASSERT_TRUE(c.Send(served));
    auto a = c.Read();
    ASSERT_TRUE(a) << served;
    EXPECT_EQ(a->status, 200) << served;
  }
  Connection chunked(port);
  ASSERT_TRUE(chunked.Send("POST /echo HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: Chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n"));
  auto a = chunked.Read();
  ASSERT_TRUE(a);
  EXPECT_EQ(a->status, 200);
  EXPECT_EQ(a->body, "got abc");
}

// A route may read a larger body than the engine's limit; every other route keeps that limit,
// whether the length is declared or the body comes in chunks.
TEST_F(EngineTest, ARouteOwnBodyLimitWinsOverTheEngines) {
  struct Case {
    std::string name, bytes;
    int status;
    std::string body;
  } cases[] = {
      {"declared, within the route's", Declared("/large", 4096), 200, "got 4096"},
      {"chunked, within the route's", Chunked("/large", 3000), 200, "got 3000"},
      {"declared, past the route's", Declared("/large", 4097), 413, ""},
      {"chunked, past the route's", Chunked("/large", 4097), 413, ""},
      {"declared, past the engine's", Declared("/echo", 2000), 413, ""},
      {"chunked, past the engine's", Chunked("/echo", 2000), 413, ""},
      {"the route's path with a query", Declared("/large?x=1", 3000), 200, "got 3000"},
      {"another method of the path", "PUT /large HTTP/1.1\r\nHost: x\r\nContent-Length: 2000\r\n\r\n", 413, ""},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    Connection c(port);
    ASSERT_TRUE(c.Send(k.bytes));
    auto a = c.Read();
    ASSERT_TRUE(a);
    EXPECT_EQ(a->status, k.status);
    if (k.status == 200) {
      EXPECT_EQ(a->body, k.body);
    }
  }
}

TEST_F(EngineTest, SlowClientIsCutOffWithoutHoldingOthers) {
  Connection slow(port);
  ASSERT_TRUE(slow.Send("GET /echo HTTP/1.1\r\nHost:"));
  Connection idle(port);
  ASSERT_TRUE(idle.connected());

  auto other = testsupport::Request(port, "GET", "/echo");
  ASSERT_TRUE(other);
  EXPECT_EQ(other->status, 200);

  EXPECT_TRUE(slow.WaitClosed(5s));
  EXPECT_TRUE(idle.WaitClosed(5s));
}

// Handlers that block take every heavy worker, never an I/O thread, which go on reading and
// parsing, so a cheap request is still answered.
TEST_F(EngineTest, BlockedHandlersLeaveTheServerServing) {
  std::vector<std::unique_ptr<Connection>> waiting;
  for (int i = 0; i < 4; ++i) {
    waiting.push_back(std::make_unique<Connection>(port));
    ASSERT_TRUE(waiting.back()->Send("GET /block HTTP/1.1\r\nHost: x\r\n\r\n"));
  }
  {
    std::unique_lock lock(block_mu);
    ASSERT_TRUE(block_cv.wait_for(lock, 5s, [this] { return blocked == 4; }));
  }
  auto other = testsupport::Request(port, "GET", "/echo");
  ASSERT_TRUE(other);
  EXPECT_EQ(other->status, 200);
  Release();
  for (auto& c : waiting) {
    auto a = c->Read();
    ASSERT_TRUE(a);
    EXPECT_EQ(a->body, "unblocked");
  }
}

TEST_F(EngineTest, ExpectContinueGetsAnInterimAnswer) {
  Connection c(port);
  ASSERT_TRUE(c.Send("POST /echo HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\nExpect: 100-continue\r\n\r\n"));
  auto interim = c.Read();
  ASSERT_TRUE(interim);
  EXPECT_EQ(interim->status, 100);
  ASSERT_TRUE(c.Send("hello"));
  auto a = c.Read();
  ASSERT_TRUE(a);
  EXPECT_EQ(a->body, "got hello");
}

TEST_F(EngineTest, EscapedExceptionAnswers500AndTheConnectionLives) {
  Connection c(port);
  ASSERT_TRUE(c.Send("GET /throw HTTP/1.1\r\nHost: x\r\n\r\n"));
  auto a = c.Read();
  ASSERT_TRUE(a);
  EXPECT_EQ(a->status, 500);
  ASSERT_TRUE(c.Send("GET /echo HTTP/1.1\r\nHost: x\r\n\r\n"));
  auto b = c.Read();
  ASSERT_TRUE(b);
  EXPECT_EQ(b->status, 200);
}

TEST_F(EngineTest, WorkAfterTheAnswerRunsOnceTheClientHasItInOrderAndItsFaultIsContained) {
  Connection c(port);
  ASSERT_TRUE(c.Send("GET /after HTTP/1.1\r\nHost: x\r\n\r\n"));
  auto a = c.Read();
  ASSERT_TRUE(a);
  EXPECT_EQ(a->status, 201);
  EXPECT_EQ(a->body, "the answer");
  {
    std::unique_lock lock(block_mu);
    answered = true;
    block_cv.notify_all();
    ASSERT_TRUE(block_cv.wait_for(lock, 10s, [this] { return !after_saw.empty(); }));
  }
  EXPECT_TRUE(after_saw_answered);
  EXPECT_EQ(after_saw, "201 the answer");  // the body is still there for it
  // The second task threw: the connection serves on.
  ASSERT_TRUE(c.Send("GET /echo HTTP/1.1\r\nHost: x\r\n\r\n"));
  auto b = c.Read();
  ASSERT_TRUE(b);
  EXPECT_EQ(b->status, 200);
}

TEST_F(EngineTest, FilesStreamAndHeadSendsOnlyTheLength) {
  auto get = testsupport::Request(port, "GET", "/file");
  ASSERT_TRUE(get);
  EXPECT_EQ(get->body.size(), 200000u);
  EXPECT_EQ(get->Header("Content-Type"), "text/plain; charset=utf-8");

  Connection c(port);
  ASSERT_TRUE(c.Send("HEAD /file HTTP/1.1\r\nHost: x\r\n\r\nGET /echo HTTP/1.1\r\nHost: x\r\n\r\n"));
  auto head = c.Read(5s, true);
  ASSERT_TRUE(head);
  EXPECT_EQ(head->Header("Content-Length"), "200000");
  auto next = c.Read();  // proves no body bytes followed the HEAD answer
  ASSERT_TRUE(next);
  EXPECT_EQ(next->body, "GET /echo ? from 127.0.0.1");
}

TEST_F(EngineTest, ForwardedClientAddressFromALocalProxy) {
  auto a = testsupport::Request(port, "GET", "/echo", {"X-Forwarded-For: 198.51.100.7"});
  ASSERT_TRUE(a);
  EXPECT_EQ(a->body, "GET /echo ? from 198.51.100.7");
}

// A request's body is held until its context is gone, which may follow its answer by a moment.
bool HeldComesTo(const Engine& engine, std::uint64_t bytes) {
  for (auto until = std::chrono::steady_clock::now() + 5s; std::chrono::steady_clock::now() < until;) {
    if (engine.BodyBytesHeld() == bytes) return true;
    std::this_thread::sleep_for(1ms);
  }
  return engine.BodyBytesHeld() == bytes;
}

// The bodies of all requests together stay within the engine's budget: a body that would go past
// it is refused, declared or chunked, and what a finished request held is free again.
TEST(EngineBodies, BodiesInFlightStayWithinTheBudget) {
  EngineOptions o;
  o.io_threads = 2;
  o.workers = 4;
  o.body_limit = 4096;
  o.bodies_in_flight = 5000;
  o.body_share = o.bodies_in_flight;  // one client address here
  Engine engine(o);
  std::mutex mu;
  std::condition_variable cv;
  bool holding = false, release = false;
  engine.Handle("POST", "/hold", {[&](Context& c) {
                  std::unique_lock lock(mu);
                  holding = true;
                  cv.notify_all();
                  cv.wait(lock, [&] { return release; });
                  c.String(200, "held " + std::to_string(c.Body().size()));
                }});
  engine.Handle("POST", "/echo", {[](Context& c) { c.String(200, "got " + std::to_string(c.Body().size())); }});
  ASSERT_TRUE(engine.Listen("127.0.0.1:0"));
  engine.Start();
  const int port = engine.Port();

  Connection held(port);
  ASSERT_TRUE(held.Send(Declared("/hold", 4000)));
  {
    std::unique_lock lock(mu);
    ASSERT_TRUE(cv.wait_for(lock, 5s, [&] { return holding; }));
  }
  struct Case {
    std::string name, bytes;
    int status;
  } cases[] = {
      {"declared past what is left", Declared("/echo", 1001), 503},
      {"declared past what is left, before the client sends it",
       Declared("/echo", 2000, "Expect: 100-continue\r\n", false), 503},
      {"chunked past what is left", Chunked("/echo", 2000), 503},
      {"what is left", Declared("/echo", 1000), 200},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    Connection c(port);
    ASSERT_TRUE(c.Send(k.bytes));
    auto a = c.Read();
    ASSERT_TRUE(a);
    EXPECT_EQ(a->status, k.status);
    if (k.status == 503) {
      EXPECT_EQ(a->Header("Retry-After"), "1");
      EXPECT_TRUE(c.WaitClosed(3s));
    }
    EXPECT_TRUE(HeldComesTo(engine, 4000));
  }
  {
    std::lock_guard lock(mu);
    release = true;
    cv.notify_all();
  }
  auto done = held.Read();
  ASSERT_TRUE(done);
  EXPECT_EQ(done->body, "held 4000");
  // The held body's share comes back once its request is done.
  ASSERT_TRUE(HeldComesTo(engine, 0));
  ASSERT_TRUE(held.Send(Declared("/echo", 4000)));
  auto again = held.Read();
  ASSERT_TRUE(again);
  EXPECT_EQ(again->body, "got 4000");
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(HeldComesTo(engine, 0));
    auto a = testsupport::Request(port, "POST", "/echo", {}, std::string(4096, 'f'));
    ASSERT_TRUE(a);
    EXPECT_EQ(a->body, "got 4096");
  }
}

// What the refusal handler heard, in order.
struct Heard {
  RefusalKind kind;
  std::uint64_t limit;
  std::string method, path, client;
  std::optional<std::uint64_t> length;
};
class Refusals {
 public:
  RefusalHandler Handler(bool answer) {
    return [this, answer](const Refusal& r) -> std::optional<RefusalAnswer> {
      std::lock_guard lock(mu_);
      heard_.push_back({r.kind, r.limit, r.request.method, r.request.path, r.request.client_ip, r.body_length});
      cv_.notify_all();
      if (!answer) return std::nullopt;
      return RefusalAnswer{"application/json", "{\"refused\":" + std::to_string(r.status) + "}"};
    };
  }
  // The next one heard, waiting for it a moment.
  std::optional<Heard> Next() {
    std::unique_lock lock(mu_);
    if (!cv_.wait_for(lock, 5s, [&] { return taken_ < heard_.size(); })) return std::nullopt;
    return heard_[taken_++];
  }
  std::size_t Count() {
    std::lock_guard lock(mu_);
    return heard_.size();
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<Heard> heard_;
  std::size_t taken_ = 0;
};

// One client address goes past its share of the bodies in flight only while it leaves a share's
// room to the others; others still send theirs, and a small body finds the room kept for it. The
// address is the one the rest of the back end sees: a trusted proxy's forwarded one counts.
TEST(EngineBodies, OneClientAddressHoldsOnlyItsShare) {
  Refusals refusals;
  EngineOptions o;
  o.io_threads = 2;
  o.workers = 4;
  o.body_limit = 2000;
  o.bodies_in_flight = 8000;
  o.on_refusal = refusals.Handler(false);
  Engine engine(o);
  engine.Handle("POST", "/echo", {[](Context& c) { c.String(200, "got " + std::to_string(c.Body().size())); }});
  ASSERT_TRUE(engine.Listen("127.0.0.1:0"));
  engine.Start();
  const int port = engine.Port();
  EXPECT_EQ(engine.BodyShare(), 2000u) << "a quarter of the budget, and the largest body";

  auto from = [](const std::string& ip) { return "X-Forwarded-For: " + ip + "\r\n"; };
  // All but the last byte of a body, from one address.
  auto hold = [&](const std::string& ip, std::size_t size) {
    auto c = std::make_unique<Connection>(port);
    std::string bytes = Declared("/echo", size, from(ip));
    EXPECT_TRUE(c->Send(bytes.substr(0, bytes.size() - 1)));
    return c;
  };
  // 7000 of the 8000 for any body, past the first address's share while a share is left.
  auto a1 = hold("198.51.100.1", 2000);
  ASSERT_TRUE(HeldComesTo(engine, 1999));
  auto a2 = hold("198.51.100.1", 2000);
  ASSERT_TRUE(HeldComesTo(engine, 3998));
  auto a3 = hold("198.51.100.1", 1000);
  ASSERT_TRUE(HeldComesTo(engine, 4997));
  {
    Connection c(port);
    ASSERT_TRUE(c.Send(Declared("/echo", 600, from("198.51.100.1"))));
    auto a = c.Read();
    ASSERT_TRUE(a);
    EXPECT_EQ(a->status, 503);
    auto heard = refusals.Next();
    ASSERT_TRUE(heard);
    EXPECT_EQ(heard->kind, RefusalKind::kClientShare);
    EXPECT_EQ(heard->limit, 2000u);
    EXPECT_EQ(heard->client, "198.51.100.1");
    EXPECT_EQ(heard->path, "/echo");
    EXPECT_EQ(heard->length, 600u);
  }
  {
    // Read as it comes, then refused at the byte past what the address may hold.
    Connection c(port);
    std::string chunked = Chunked("/echo", 600);
    ASSERT_TRUE(c.Send(chunked.insert(chunked.find("\r\n") + 2, from("198.51.100.1"))));
    auto a = c.Read();
    ASSERT_TRUE(a);
    EXPECT_EQ(a->status, 503);
    auto heard = refusals.Next();
    ASSERT_TRUE(heard);
    EXPECT_EQ(heard->kind, RefusalKind::kClientShare);
  }
  // Other addresses send theirs, the first one's held body beside them.
  auto b1 = hold("198.51.100.2", 2000);
  ASSERT_TRUE(HeldComesTo(engine, 4997 + 1999));
  EXPECT_EQ(engine.BodyClients(), 2u);
  auto ok = testsupport::Request(port, "POST", "/echo", {}, std::string(1000, 'f'));  // in the kept room
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->body, "got 1000");
  // Held bodies that go free their address's share, and the address is forgotten.
  a1.reset();
  a2.reset();
  a3.reset();
  ASSERT_TRUE(HeldComesTo(engine, 1999));
  EXPECT_EQ(engine.BodyClients(), 1u);
  auto again = testsupport::Request(port, "POST", "/echo", {"X-Forwarded-For: 198.51.100.1"}, std::string(2000, 'g'));
  ASSERT_TRUE(again);
  EXPECT_EQ(again->body, "got 2000");
  b1.reset();
  ASSERT_TRUE(HeldComesTo(engine, 0));
  EXPECT_EQ(engine.BodyClients(), 0u);
}

// A body that stops arriving is cut after the idle time, long before the whole request's time;
// one that keeps coming, however slowly, is read.
TEST(EngineBodies, AStalledBodyIsCutAfterTheIdleTime) {
  Refusals refusals;
  EngineOptions o;
  o.io_threads = 2;
  o.workers = 4;
  // The pauses of the slow body stay far under the idle time, and the idle time far under the
  // request's, so that a busy machine stretching either can't change what is cut.
  o.read_timeout = 120s;
  o.body_idle_timeout = 3s;
  o.on_refusal = refusals.Handler(false);
  Engine engine(o);
  engine.Handle("POST", "/echo", {[](Context& c) { c.String(200, "got " + c.Body()); }});
  ASSERT_TRUE(engine.Listen("127.0.0.1:0"));
  engine.Start();
  const int port = engine.Port();

  Connection slow(port);
  ASSERT_TRUE(slow.Send("POST /echo HTTP/1.1\r\nHost: x\r\nContent-Length: 6\r\n\r\nab"));
  for (std::string piece : {"cd", "ef"}) {
    std::this_thread::sleep_for(200ms);
    ASSERT_TRUE(slow.Send(piece));
  }
  auto read = slow.Read();
  ASSERT_TRUE(read);
  EXPECT_EQ(read->body, "got abcdef");

  auto start = std::chrono::steady_clock::now();
  Connection stalled(port);
  ASSERT_TRUE(stalled.Send("POST /echo HTTP/1.1\r\nHost: x\r\nContent-Length: 6\r\n\r\nab"));
  EXPECT_TRUE(stalled.WaitClosed(60s));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 60s);
  EXPECT_TRUE(HeldComesTo(engine, 0));
  auto heard = refusals.Next();
  ASSERT_TRUE(heard);
  EXPECT_EQ(heard->kind, RefusalKind::kBodyStalled);
  EXPECT_EQ(heard->limit, 3000u);
  EXPECT_EQ(heard->client, "127.0.0.1");
}

// Every refusal reaches the handler with what was read of its request, and the handler's answer
// replaces the plain status text, the status kept.
TEST(EngineRefusals, EachIsHeardAndAnsweredAsTheHandlerSays) {
  Refusals refusals;
  EngineOptions o;
  o.io_threads = 2;
  o.workers = 4;
  o.header_limit = 4096;
  o.body_limit = 1024;
  o.bodies_in_flight = 1000;
  o.on_refusal = refusals.Handler(true);
  Engine engine(o);
  engine.Handle("POST", "/echo", {[](Context& c) { c.String(200, "got " + c.Body()); }});
  ASSERT_TRUE(engine.Listen("127.0.0.1:0"));
  engine.Start();
  struct Case {
    std::string name, bytes;
    RefusalKind kind;
    int status;
    std::uint64_t limit;
    std::string path;
  } cases[] = {
      {"header too large", "GET /echo HTTP/1.1\r\nHost: x\r\nX-Big: " + std::string(5000, 'a') + "\r\n\r\n",
       RefusalKind::kHeaderTooLarge, 431, 4096, "/echo"},
      {"declared body too large", Declared("/echo?a=1", 5000, "", false), RefusalKind::kBodyTooLarge, 413, 1024, "/echo"},
      {"chunked body too large", Chunked("/api/x", 2048), RefusalKind::kBodyTooLarge, 413, 1024, "/api/x"},
      {"declared past the budget", Declared("/echo", 1010, "", false), RefusalKind::kBodiesInFlight, 503, 1000, "/echo"},
      {"bad escape in path", "GET /echo%zz HTTP/1.1\r\nHost: x\r\n\r\n", RefusalKind::kMalformed, 400, 0, ""},
      {"unknown coding", "POST /echo HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: gzip\r\n\r\nabc",
       RefusalKind::kUnknownCoding, 501, 0, "/echo"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    Connection c(engine.Port());
    ASSERT_TRUE(c.Send(k.bytes));
    auto a = c.Read();
    ASSERT_TRUE(a);
    EXPECT_EQ(a->status, k.status);
    EXPECT_EQ(a->body, "{\"refused\":" + std::to_string(k.status) + "}");
    EXPECT_EQ(a->Header("Content-Type"), "application/json");
    auto heard = refusals.Next();
    ASSERT_TRUE(heard);
    EXPECT_EQ(heard->kind, k.kind);
    EXPECT_EQ(heard->limit, k.limit);
    EXPECT_EQ(heard->path, k.path);
    EXPECT_EQ(heard->client, "127.0.0.1");
  }
  EXPECT_EQ(refusals.Count(), std::size(cases));
}

// A refusal handler that fails is told in the main log with the request's method and path, any
// login token in them or in the fault's text masked.
TEST(EngineRefusals, AFailingHandlerIsLoggedWithTokensMasked) {
  static testsupport::TempDir dir;  // the log keeps writing there after the test
  plindor::log::SetupMain(plindor::log::Level::Debug,
                          plindor::log::SinkOptions{plindor::log::RotateOptions{.path = dir / "main.log"}, -1});
  const std::string token = "eyJhbGciOiJIUzI1NiJ9.eyJpZCI6N30.c2lnbmF0dXJlLWluLXBhdGg";
  std::atomic<int> heard = 0;
  EngineOptions o;
  o.io_threads = 1;
  o.workers = 2;
  o.header_limit = 4096;
  o.on_refusal = [&](const Refusal& r) -> std::optional<RefusalAnswer> {
    ++heard;
    throw std::runtime_error("no answer for " + r.request.path);
  };
  Engine engine(o);
  ASSERT_TRUE(engine.Listen("127.0.0.1:0"));
  engine.Start();
  Connection c(engine.Port());
  ASSERT_TRUE(c.Send("GET /files/" + token + " HTTP/1.1\r\nHost: x\r\nX-Big: " + std::string(5000, 'a') + "\r\n\r\n"));
  auto a = c.Read();
  ASSERT_TRUE(a);
  EXPECT_EQ(a->status, 431);
  EXPECT_EQ(heard.load(), 1);
  plindor::log::Flush();
  const std::string log = testsupport::ReadFile(dir / "main.log");
  EXPECT_EQ(log.find("c2lnbmF0dXJlLWluLXBhdGg"), std::string::npos) << log;
  EXPECT_NE(log.find("the refusal handler of GET /files/****** failed: no answer for /files/******"),
            std::string::npos)
      << log;
}

// Sets the calling thread's processors for the life of the object.
class PinnedTo {
 public:
  explicit PinnedTo(int processors) {
    ::sched_getaffinity(0, sizeof saved_, &saved_);
    cpu_set_t set;
    CPU_ZERO(&set);
    for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < processors; ++cpu) {
      if (!CPU_ISSET(cpu, &saved_)) continue;
      CPU_SET(cpu, &set);
      ++taken;
    }
    pinned_ = ::sched_setaffinity(0, sizeof set, &set) == 0;
  }
  ~PinnedTo() { ::sched_setaffinity(0, sizeof saved_, &saved_); }
  bool pinned() const { return pinned_; }
  static int Available() {
    cpu_set_t set;
    return ::sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 0;
  }

 private:
  cpu_set_t saved_;
  bool pinned_ = false;
};

// Under taskset or in a container's CPU set the machine has more processors than the process may
// use: the engine starts one and a half I/O threads per usable one (whole threads), unless told
// a number.
TEST(EngineThreads, IoThreadsFollowTheProcessorsTheProcessMayUse) {
  const int available = PinnedTo::Available();
  ASSERT_GT(available, 0);
  EXPECT_EQ(UsableProcessors(), static_cast<unsigned>(available));
  for (int n : {1, 2}) {
    if (n > available) continue;
    SCOPED_TRACE(n);
    PinnedTo pin(n);
    ASSERT_TRUE(pin.pinned());
    EXPECT_EQ(UsableProcessors(), static_cast<unsigned>(n));
    EXPECT_EQ(Engine().IoThreads(), static_cast<unsigned>(n + n / 2));
    EXPECT_EQ(Engine(EngineOptions{.io_threads = 3}).IoThreads(), 3u);
  }
  EXPECT_EQ(UsableProcessors(), static_cast<unsigned>(available));
}

TEST(EngineListen, AddressesAreUsedAsWritten) {
  Engine busy;
  ASSERT_TRUE(busy.Listen("127.0.0.1:0"));
  std::string taken = "127.0.0.1:" + std::to_string(busy.Port());
  struct Case {
    std::string address;
    std::string error;  // empty: binds
  };
  const std::vector<Case> cases = {
      {"8080", "listen tcp: address 8080: missing port in address"},
      {"127.0.0.1:99999", "invalid port"},
      {"127.0.0.1:http", "invalid port"},
      {"1:2:3", "too many colons"},
      {taken, "listen tcp " + taken + ": "},
      {"127.0.0.1:0", ""},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.address);
    Engine e;
    auto r = e.Listen(k.address);
    if (k.error.empty()) {
      EXPECT_TRUE(r);
      EXPECT_GT(e.Port(), 0);
    } else {
      ASSERT_FALSE(r);
      EXPECT_NE(r.error().message.find(k.error), std::string::npos) << r.error().message;
    }
  }
}

}  // namespace
}  // namespace plindor::http
