// A body is read in pieces of what is left of it: each arrives whole, whatever its size against
// the pieces, and the request sent behind it in the same write is read as the next one.
#include "plindor/platform/http/engine.hpp"
#include "tests/support/http_client.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace plindor::http {
namespace {

using testsupport::Connection;
using namespace std::chrono_literals;

TEST(BodyPieces, EveryLengthArrivesWholeAndTheNextRequestAfterIt) {
  EngineOptions o;
  o.io_threads = 2;
  o.workers = 2;
  o.body_limit = 1024 * 1024;
  auto engine = std::make_unique<Engine>(o);
  engine->Handle("POST", "/size", {[](Context& c) {
                   const std::string& b = c.Body();
                   bool same = true;
                   for (std::size_t i = 0; i < b.size() && same; ++i) same = b[i] == static_cast<char>('a' + i % 26);
                   c.String(200, std::to_string(b.size()) + (same ? " same" : " changed"));
                 }});
  engine->Handle("GET", "/ping", {[](Context& c) { c.String(200, "pong"); }}, 0, Lane::kCheap);
  ASSERT_TRUE(engine->Listen("127.0.0.1:0"));
  engine->Start();

  // Around the fresh buffer's 512 bytes, the 64 KiB piece and a large body's several pieces.
  Connection c(engine->Port());
  ASSERT_TRUE(c.connected());
  for (std::size_t n : {0, 1, 511, 512, 513, 65535, 65536, 65537, 300 * 1024, 5}) {
    SCOPED_TRACE(n);
    std::string body(n, ' ');
    for (std::size_t i = 0; i < n; ++i) body[i] = static_cast<char>('a' + i % 26);
    ASSERT_TRUE(c.Send("POST /size HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(n) + "\r\n\r\n" + body +
                       "GET /ping HTTP/1.1\r\nHost: x\r\n\r\n"));
    auto a = c.Read(10s);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->body, std::to_string(n) + " same");
    auto p = c.Read(10s);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->body, "pong");
  }
}

}  // namespace
}  // namespace plindor::http
