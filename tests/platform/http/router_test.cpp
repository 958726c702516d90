/*
 * Checks how the engine's route table picks and runs a chain of handlers, by calling Engine::Serve
 * on a hand-built Context. In the table tests handlers leave their names in a trace kept in that
 * Context, which the helper Serve copies out with the answer, so order and absence show in one
 * string. Registration order is part of what is tested, since a route gets only the engine
 * middleware registered before it. The last two tests build engines of their own.
 */
#include "plindor/platform/http/engine.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace plindor::http {
namespace {

// Serves one request through the engine's table without a socket.
struct Served {
  int status;
  std::string body;
  std::string location;
  std::string content_type;
  std::string trace;  // what ran, in order
  std::string full_path;
};

Served Serve(const Engine& e, std::string method, std::string path, std::string query = {}) {
  Request r;
  r.method = std::move(method);
  r.path = std::move(path);
  r.raw_query = std::move(query);
  Context c(std::move(r));
  // Must come before e.Serve: Mark appends through the pointer stored under this key without a
  // null check, and the return below dereferences it even when no handler ran.
  c.Set("trace", std::string());
  e.Serve(c);
  const Answer& a = c.Ans();
  return {a.status,
          a.body,
          std::string(a.headers.Get("Location")),
          std::string(a.headers.Get("Content-Type")),
          *c.Value<std::string>("trace"),
          c.FullPath()};
}

// The handler doesn't call Next, yet the chain goes on once it returns, as the expected traces
// show.
Handler Mark(std::string name) {
  return [name](Context& c) {
    auto* t = const_cast<std::string*>(c.Value<std::string>("trace"));
    *t += name + ";";
  };
}

Handler RouteAnswer(std::string text) {
  return [text](Context& c) {
    Mark(text)(c);
    c.String(200, text);
  };
}

// A table shaped like the back end's: engine middleware, an early route, a later middleware,
// a checked group and a folder mount.
class RouterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine.Use(Mark("recover"));
    engine.Handle("GET", "/", {RouteAnswer("root")});
    // The folder needn't exist: the tests ask only for the redirect to /tarvok/, not for a file
    // under it.
    engine.Static("/tarvok", "/nonexistent-folder");
    engine.Use(Mark("logger"));
    auto open = engine.Group("/api");
    open.GET("ping", RouteAnswer("ping"));
    open.POST("user/login", RouteAnswer("login"));
    // Shares its prefix with the open group, but the check belongs to the group and not to the
    // path, so /api/ping runs without token.
    auto checked = engine.Group("/api", {Mark("token")});
    checked.GET("user/me", RouteAnswer("me"));
    // A nested group adds to its parent's prefix and handlers: /api/admin/roleEdit runs token,
    // then perm.
    checked.Group("admin", {Mark("perm")}).POST("roleEdit", RouteAnswer("roleEdit"));
  }
  Engine engine;
};

// A path one trailing slash off is redirected only when the other form is served for that method.
// GET gets 301, POST 307, which has the client repeat the method and body; /api/ping// is two
// slashes off and stays a 404.
TEST_F(RouterTest, MatchesExactPathsPerMethodAndRedirectsTrailingSlashes) {
  struct Case {
    std::string method, path, query;
    int status;
    std::string location;  // for redirects
    std::string trace;
  };
  const std::vector<Case> cases = {
      {"GET", "/api/ping", "", 200, "", "recover;logger;ping;"},
      {"GET", "/api/ping", "x=1&y=2", 200, "", "recover;logger;ping;"},
      {"GET", "/api/ping/", "", 301, "/api/ping", "recover;logger;"},
      {"GET", "/api/ping/", "a=b", 301, "/api/ping?a=b", "recover;logger;"},
      {"POST", "/api/user/login/", "", 307, "/api/user/login", "recover;logger;"},
      {"POST", "/api/user/login", "", 200, "", "recover;logger;login;"},
      // A redirect runs the engine middleware only, never the group's checks.
      {"GET", "/api/user/me/", "", 301, "/api/user/me", "recover;logger;"},
      {"GET", "/api/user/me", "", 200, "", "recover;logger;token;me;"},
      {"POST", "/api/admin/roleEdit", "", 200, "", "recover;logger;token;perm;roleEdit;"},
      // A known path with another method is unmatched: no 405.
      {"GET", "/api/user/login", "", 404, "", "recover;logger;"},
      {"PUT", "/api/ping", "", 404, "", "recover;logger;"},
      {"OPTIONS", "/api/ping/", "", 404, "", "recover;logger;"},
      {"GET", "/API/PING", "", 404, "", "recover;logger;"},
      {"GET", "/api//ping", "", 404, "", "recover;logger;"},
      {"GET", "/api/ping//", "", 404, "", "recover;logger;"},
      {"GET", "/nothing", "", 404, "", "recover;logger;"},
      // Registered before the later middleware: only what came before it.
      {"GET", "/", "", 200, "", "recover;root;"},
      {"GET", "/tarvok", "", 301, "/tarvok/", "recover;"},
      {"HEAD", "/tarvok", "", 307, "/tarvok/", "recover;"},
      {"POST", "/tarvok", "", 404, "", "recover;logger;"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.method + " " + k.path + "?" + k.query);
    Served s = Serve(engine, k.method, k.path, k.query);
    EXPECT_EQ(s.status, k.status);
    EXPECT_EQ(s.location, k.location);
    EXPECT_EQ(s.trace, k.trace);
  }
}

// The path is registered for POST only, so the GET matches no route and full_path stays empty.
TEST_F(RouterTest, UnmatchedAnswersPlainText404) {
  Served s = Serve(engine, "GET", "/api/user/login");
  EXPECT_EQ(s.body, "404 page not found");
  EXPECT_EQ(s.content_type, "text/plain");
  EXPECT_EQ(s.full_path, "");
}

TEST_F(RouterTest, RedirectBodiesDependOnMethod) {
  Served get = Serve(engine, "GET", "/api/ping/");
  EXPECT_EQ(get.body, "<a href=\"/api/ping\">Moved Permanently</a>.\n\n");
  Served post = Serve(engine, "POST", "/api/user/login/");
  EXPECT_EQ(post.body, "");
}

// The folder mount is listed once, as its GET wildcard; the redirects aren't listed.
TEST_F(RouterTest, ListsRoutesInRegistrationOrderWithFullPaths) {
  std::vector<std::string> seen;
  for (const auto& r : engine.Routes()) seen.push_back(r.method + " " + r.path);
  EXPECT_EQ(seen, (std::vector<std::string>{"GET /", "GET /tarvok/*filepath", "GET /api/ping", "POST /api/user/login",
                                            "GET /api/user/me", "POST /api/admin/roleEdit"}));
  EXPECT_EQ(Serve(engine, "GET", "/api/user/me").full_path, "/api/user/me");
}

TEST(RouterRegistration, RefusesDuplicatesAndBadPaths) {
  Engine e;
  e.Handle("GET", "/a", {RouteAnswer("a")});
  EXPECT_THROW(e.Handle("GET", "/a", {RouteAnswer("again")}), std::invalid_argument);
  EXPECT_NO_THROW(e.Handle("POST", "/a", {RouteAnswer("post")}));
  EXPECT_THROW(e.Handle("GET", "b", {RouteAnswer("b")}), std::invalid_argument);
  e.Static("/s", "/tmp");
  EXPECT_THROW(e.Static("/s/", "/tmp"), std::invalid_argument);
}

TEST(RouterChain, AbortStopsLaterHandlersButNotTheCallersOwnCode) {
  Engine e;
  std::string trace;
  e.Use([&](Context& c) {
    trace += "before;";
    c.Next();
    trace += "after;";
  });
  e.Handle("GET", "/x", {[&](Context& c) {
                           trace += "check;";
                           c.String(200, "refused");
                           // Keeps later handlers from starting but doesn't leave this one, so
                           // check-end is still added, and after follows once Next returns.
                           c.Abort();
                           trace += "check-end;";
                         },
                         [&](Context&) { trace += "handler;"; }});
  Request r;
  r.method = "GET";
  r.path = "/x";
  // Built here and not through the helper Serve, whose result doesn't carry the aborted state.
  Context c(std::move(r));
  e.Serve(c);
  EXPECT_EQ(trace, "before;check;check-end;after;");
  EXPECT_TRUE(c.IsAborted());
  EXPECT_EQ(c.ResponseBody(), "refused");
}

}  // namespace
}  // namespace plindor::http
