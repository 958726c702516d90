/*
 * Checks the declared route table and the engine built from it, all in process. Two tests walk the
 * data: one counts what ApiGroups() declares per prefix and check, the other matches the POST
 * routes registered by NewEngine() against the paths in config::menus. The other two send requests
 * through an engine and compare status, Location and body, or make start-up fail on purpose. The
 * totals are exact, so adding or dropping an API route means changing them here too.
 */
#include "plindor/config/menus.hpp"
#include "plindor/platform/log/log.hpp"
#include "plindor/server/engine.hpp"
#include "plindor/server/routes.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <set>

namespace plindor::server {
namespace {

// Runs one request without headers or body through the engine and returns the context, from which
// the caller reads the answer.
http::Context Serve(const http::Engine& e, std::string method, std::string path) {
  http::Request r;
  r.method = std::move(method);
  r.path = std::move(path);
  http::Context c(std::move(r));
  e.Serve(c);
  return c;
}

TEST(RouteTable, HoldsEveryRouteOnceInItsGroup) {
  std::map<std::string, std::size_t> per_group;
  std::set<std::string> seen;
  std::size_t posts = 0;
  for (const auto& g : ApiGroups()) {
    // The check is part of the key because "/api" occurs both without a check (4 routes) and
    // behind a login (84).
    std::string key = std::string(g.prefix) + (g.checks == Checks::Login ? " login" : g.checks == Checks::ApiToken ? " token" : "");
    per_group[key] += g.routes.size();
    for (const auto& r : g.routes) {
      std::string id = std::string(r.method) + " " + std::string(g.prefix) + "/" + std::string(r.path);
      EXPECT_TRUE(seen.insert(id).second) << "twice: " << id;
      EXPECT_FALSE(r.handler.empty()) << id;
      if (r.method == "POST") ++posts;
    }
  }
  EXPECT_EQ(per_group, (std::map<std::string, std::size_t>{{"/api", 4},
                                                            {"/api/migrate token", 2},
                                                            {"/api/peripherals token", 1},
                                                            {"/api login", 84},
                                                            {"/api/admin login", 11},
                                                            {"/api/gm login", 50},
                                                            {"/api/dash login", 39}}));
  // With "/ws" and the two redirects to the console these are all 194 handler routes.
  EXPECT_EQ(seen.size(), 191u);
  EXPECT_EQ(posts, 57u);
}

TEST(RouteTable, EveryPostRouteIsNamedAndFifteenNamesServeNoRoute) {
  std::set<std::string> post_paths;
  for (const auto& r : NewEngine()->Routes())
    if (r.method == "POST") {
      post_paths.insert(r.path);
      EXPECT_FALSE(config::MenuName(r.path).empty()) << r.path;
    }
  std::size_t unused = 0;
  // Adds 1 for each menu path that no POST route has: a set's count is 0 or 1.
  for (const auto& m : config::menus) unused += post_paths.count(std::string(m.path)) == 0;
  EXPECT_EQ(unused, 15u);
}

TEST(NewEngine, ServesPingAndRedirects) {
  auto engine = NewEngine();
  struct Case {
    std::string method, path;
    int status;
    std::string body_or_location;
  };
  // A trailing slash is redirected with 301 for GET but 307 for POST, so that the client repeats
  // the method and body. A known path asked with the wrong method gets 404, not 405.
  const std::vector<Case> cases = {
      {"GET", "/api/ping", 200, R"({"code":0,"msg":"Pong"})"},
      {"GET", "/api/ping/", 301, "/api/ping"},
      {"GET", "/", 307, "/tarvok"},
      {"GET", "/login", 307, "/tarvok"},
      {"POST", "/", 404, "404 page not found"},
      {"GET", "/tarvok", 301, "/tarvok/"},
      {"GET", "/json", 301, "/json/"},
      {"GET", "/resource", 301, "/resource/"},
      {"POST", "/api/user/login/", 307, "/api/user/login"},
      {"GET", "/api/user/login", 404, "404 page not found"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.method + " " + k.path);
    http::Context c = Serve(*engine, k.method, k.path);
    EXPECT_EQ(c.Status(), k.status);
    if (k.status / 100 == 3) {
      EXPECT_EQ(c.Ans().headers.Get("Location"), k.body_or_location);
    } else {
      EXPECT_EQ(c.ResponseBody(), k.body_or_location);
    }
  }
  // The hub takes "/ws" over: the connection is to become a websocket.
  EXPECT_TRUE(Serve(*engine, "GET", "/ws").UpgradeHandler());
}

TEST(NewEngine, UnnamedPostRouteEndsStartUp) {
  SetEngineSeams({.extra_routes = {{"POST", "/api/gm/brandNew"}}});
  try {
    NewEngine();
    ADD_FAILURE() << "no panic";
  } catch (const log::Panic& p) {
    EXPECT_STREQ(p.what(), "菜单未绑定名称:/api/gm/brandNew");
  }
  // The seams outlive the engine, so the unnamed route is taken out again; left in, it would make
  // later NewEngine() calls panic.
  SetEngineSeams({});
}

}  // namespace
}  // namespace plindor::server
