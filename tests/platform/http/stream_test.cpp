/*
 * Checks answers whose length is announced first and whose body is then written in pieces. SetUp
 * registers the routes and starts an engine; most tests then send raw requests over a connection
 * and look at what arrives and whether the connection lives on. The "/kept" route also reports,
 * once its answer is done, what the context still holds, through lists shared with the test under
 * `mu`. The last test runs the same routes with no connection, where the body stays in the answer.
 */
#include "plindor/platform/http/engine.hpp"

#include "tests/middleware/chain.hpp"
#include "tests/support/http_client.hpp"

#include <gtest/gtest.h>

#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace plindor::http {
namespace {

using testsupport::Connection;
using namespace std::chrono_literals;

// A body much larger than a socket buffer, so that writes wait for the client.
const std::string kBig = [] {
  // Counting upwards ("0,1,2,") rather than repeating one byte makes a lost, doubled or swapped
  // piece show up in the comparison.
  std::string s;
  for (int i = 0; s.size() < 3 * 1024 * 1024; ++i) s += std::to_string(i) + ",";
  return s;
}();

// Sends `body` in pieces of at most 7000 bytes under an announced length that may differ from its
// real one, which is how the routes provoke a short body. The status and headers are set before
// StreamBody because later changes do not reach the client. It gives up at the first failed write.
void Streamed(Context& c, std::string_view body, std::size_t announce) {
  c.SetStatus(201);
  c.SetHeader("Content-Type", "application/octet-stream");
  c.SetHeader("X-Name", "v");
  BodyStream& s = c.StreamBody(announce);
  for (std::size_t at = 0; at < body.size(); at += 7000)
    if (!s.Write(body.substr(at, 7000))) return;
}

class StreamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine.Handle("GET", "/whole", {[](Context& c) { Streamed(c, kBig, kBig.size()); }});
    // Announces 8 bytes and writes 4.
    engine.Handle("GET", "/short", {[](Context& c) { Streamed(c, "half", 8); }});
    engine.Handle("GET", "/over", {[](Context& c) {
                    // The first write uses up the 2 announced bytes, so the next one is refused.
                    BodyStream& s = c.StreamBody(2);
                    EXPECT_TRUE(s.Write("ab"));
                    EXPECT_FALSE(s.Write("c"));
                  }});
    // What the chain sets after streaming (a caught fault, say) does not reach the client.
    engine.Handle("GET", "/late", {[](Context& c) {
                    // Runs the second handler to its end, so the whole body has been streamed
                    // before the 500 is set.
                    c.Next();
                    c.String(500, "too late");
                  },
                                   [](Context& c) { Streamed(c, "done", 4); }});
    engine.Handle("GET", "/plain", {[](Context& c) { c.String(200, "plain"); }});
    engine.Handle("GET", "/kept", {[this](Context& c) {
                    // Has to be asked before the streaming starts; without the parameter nothing
                    // is asked for, and the context keeps nothing.
                    if (!c.Query("keep").empty()) c.KeepStreamed(std::stoul(c.Query("keep")));
                    Streamed(c, kBig, kBig.size());
                    // Runs apart from the test's own thread, hence the lock here and the polling
                    // in the test that reads the lists.
                    c.AfterAnswer([this](const Context& done) {
                      std::lock_guard lock(mu);
                      kept.push_back(done.ResponseBody());
                      lengths.push_back(done.StreamedLength());
                    });
                  }});
    ASSERT_TRUE(engine.Listen("127.0.0.1:0"));
    engine.Start();
  }

  static EngineOptions Options() {
    EngineOptions o;
    o.io_threads = 1;
    o.workers = 2;
    return o;
  }

  std::mutex mu;
  std::vector<std::string> kept;
  std::vector<std::uint64_t> lengths;
  // Declared last so that it is destroyed first, while the mutex and the lists its callbacks use
  // still exist.
  Engine engine{Options()};
};

TEST_F(StreamTest, HeadGoesFirstAndTheConnectionIsKeptAfterAWholeBody) {
  Connection c(engine.Port());
  // Three requests go out in one write, so each answer must end exactly at its announced length
  // for the next one to be readable.
  ASSERT_TRUE(c.Send("GET /whole HTTP/1.1\r\nHost: x\r\n\r\nGET /late HTTP/1.1\r\nHost: x\r\n\r\n"
                     "GET /plain HTTP/1.1\r\nHost: x\r\n\r\n"));
  auto whole = c.Read(10s);
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->status, 201);
  EXPECT_EQ(whole->Header("X-Name"), "v");
  EXPECT_EQ(whole->Header("Content-Length"), std::to_string(kBig.size()));
  EXPECT_FALSE(whole->Header("Date").empty());
  // Compared inside EXPECT_TRUE so that a failure does not print two strings of 3 MB.
  EXPECT_TRUE(whole->body == kBig);
  auto late = c.Read();
  ASSERT_TRUE(late);
  EXPECT_EQ(late->status, 201);
  EXPECT_EQ(late->body, "done");
  auto plain = c.Read();
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->body, "plain");
}

TEST_F(StreamTest, ABodyShorterOrLongerThanAnnouncedClosesTheConnection) {
  // Short: the client sees the body cut short. Long: the extra byte never goes out, and the
  // connection ends instead of carrying the next answer.
  for (std::string path : {"/short", "/over"}) {
    Connection c(engine.Port());
    // The second request is there to be left unanswered: the connection has to close rather than
    // serve it.
    ASSERT_TRUE(c.Send("GET " + path + " HTTP/1.1\r\nHost: x\r\n\r\nGET /plain HTTP/1.1\r\nHost: x\r\n\r\n"));
    auto a = c.Read(2s);
    if (path == "/short") EXPECT_FALSE(a);
    else EXPECT_TRUE(a && a->body == "ab");
    EXPECT_TRUE(c.WaitClosed(2s)) << path;
  }
}

TEST_F(StreamTest, HeadRequestGetsTheHeadAlone) {
  // This test uses an engine of its own, with the HEAD route registered before it starts.
  engine.Stop();
  Engine e(Options());
  e.Handle("HEAD", "/whole", {[](Context& c) { Streamed(c, kBig, kBig.size()); }});
  ASSERT_TRUE(e.Listen("127.0.0.1:0"));
  e.Start();
  Connection c(e.Port());
  ASSERT_TRUE(c.Send("HEAD /whole HTTP/1.1\r\nHost: x\r\n\r\n"));
  auto a = c.Read(5s, true);
  ASSERT_TRUE(a);
  // The head announces the full length although no byte of the body follows it.
  EXPECT_EQ(a->Header("Content-Length"), std::to_string(kBig.size()));
  EXPECT_TRUE(a->body.empty());
}

// Over a connection the context keeps only the start it was asked to keep, for the work after
// the answer; the client gets the whole body either way.
TEST_F(StreamTest, TheStartOfAStreamedBodyIsKeptAsAsked) {
  // 10000 ends inside the second piece (7000 + 3000), so the limit has to cut a piece; twice the
  // body's size keeps all of it.
  for (const std::string& keep : std::vector<std::string>{"", "10", "10000", std::to_string(kBig.size() * 2)}) {
    SCOPED_TRACE("keep " + keep);
    auto a = testsupport::Request(engine.Port(), "GET", keep.empty() ? "/kept" : "/kept?keep=" + keep);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->body.size(), kBig.size());
  }
  // The client can have its whole answer before the callback has run, so this waits up to 5 s for
  // all four. The lock is let go before each sleep so that the callback can add its entry.
  for (auto until = std::chrono::steady_clock::now() + 5s; std::chrono::steady_clock::now() < until;) {
    {
      std::lock_guard lock(mu);
      if (kept.size() == 4) break;
    }
    std::this_thread::sleep_for(5ms);
  }
  std::lock_guard lock(mu);
  ASSERT_EQ(kept.size(), 4u);
  EXPECT_EQ(kept[0], "");
  EXPECT_EQ(kept[1], kBig.substr(0, 10));
  EXPECT_EQ(kept[2], kBig.substr(0, 10000));
  EXPECT_EQ(kept[3], kBig);
  // The streamed length counts what was sent, however little was kept.
  for (std::uint64_t length : lengths) EXPECT_EQ(length, kBig.size());
}

// With 4 of 8 bytes written the stream counts as incomplete, while Content-Length still holds the
// announced 8. The "/whole" route never calls KeepStreamed, yet its full body is there, unlike
// over a connection.
TEST_F(StreamTest, WithoutAConnectionTheBodyStaysInTheAnswer) {
  Context c = middleware::testing::Serve(engine, {.target = "/short"});
  EXPECT_TRUE(c.Streamed());
  EXPECT_FALSE(c.StreamComplete());
  EXPECT_EQ(c.ResponseBody(), "half");
  EXPECT_EQ(c.Ans().headers.Get("Content-Length"), "8");
  Context whole = middleware::testing::Serve(engine, {.target = "/whole"});
  EXPECT_TRUE(whole.StreamComplete());
  EXPECT_EQ(whole.ResponseBody().size(), kBig.size());
}

}  // namespace
}  // namespace plindor::http
