// The forwarded client address when a field comes in several lines: they are one list in order,
// so a proxy that adds a line of its own, rather than extending the client's, still decides.
#include "plindor/platform/http/context.hpp"
#include "plindor/platform/http/engine.hpp"

#include "tests/support/http_client.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace plindor::http {
namespace {

TEST(ForwardedFor, EveryFieldLineIsReadAsOneListInOrder) {
  struct Case {
    std::string name;
    std::vector<std::string> forwarded_for, real_ip;
    std::string want;
  } cases[] = {
      {"the proxy's own line after the client's", {"203.0.113.66", "198.51.100.7"}, {}, "198.51.100.7"},
      {"trusted hops of the last line skipped into the one before",
       {"203.0.113.66, 198.51.100.7", "127.0.0.1, 127.0.0.2"}, {}, "198.51.100.7"},
      {"a blank line adds no member", {"198.51.100.7", ""}, {}, "198.51.100.7"},
      {"three lines", {"203.0.113.1", "203.0.113.2", "198.51.100.7, ::1"}, {}, "198.51.100.7"},
      {"a line that is no address ends the list", {"198.51.100.7", "junk"}, {}, "127.0.0.1"},
      {"real address lines likewise", {}, {"203.0.113.66", "198.51.100.7"}, "198.51.100.7"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    Headers h;
    for (const auto& line : k.forwarded_for) h.Add("X-Forwarded-For", line);
    for (const auto& line : k.real_ip) h.Add("X-Real-IP", line);
    EXPECT_EQ(ResolveClientIP("127.0.0.1", h), k.want);
  }
}

// The engine resolves the address (the one its body shares are kept under) before the request is
// built: it reads every line too.
TEST(ForwardedFor, TheEngineReadsEveryLine) {
  EngineOptions o;
  o.io_threads = 1;
  o.workers = 2;
  Engine engine(o);
  engine.Handle("GET", "/who", {[](Context& c) { c.String(200, c.ClientIP()); }});
  ASSERT_TRUE(engine.Listen("127.0.0.1:0"));
  engine.Start();
  auto a = testsupport::Request(engine.Port(), "GET", "/who",
                                {"X-Forwarded-For: 203.0.113.66", "x-forwarded-for: 198.51.100.7, 127.0.0.1"});
  ASSERT_TRUE(a);
  EXPECT_EQ(a->body, "198.51.100.7");
}

}  // namespace
}  // namespace plindor::http
