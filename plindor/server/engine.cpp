#include "plindor/server/engine.hpp"

#include "plindor/config/env.hpp"
#include "plindor/config/menus.hpp"
#include "plindor/server/routes.hpp"

#ifdef PLINDOR_TEST_SEAMS
#include "plindor/middleware/test_probe.hpp"
#endif

namespace plindor::server {

namespace {

// The checks of a group in chain order; empty when a slot they need is not filled yet.
std::optional<std::vector<http::Handler>> ChecksOf(Checks checks, const Middleware& m) {
  switch (checks) {
    case Checks::None: return std::vector<http::Handler>{};
    case Checks::ApiToken:
      if (!m.api_token) return std::nullopt;
      return std::vector<http::Handler>{m.api_token};
    case Checks::Login:
      if (!m.token || !m.permission) return std::nullopt;
      return std::vector<http::Handler>{m.token, m.permission};
  }
  return std::nullopt;
}

std::string JoinPath(std::string_view prefix, std::string_view relative) {
  return std::string(prefix) + "/" + std::string(relative);
}

void ToConsole(http::Context& c) { c.Redirect(307, "/tarvok"); }

#ifdef PLINDOR_TEST_SEAMS
// Full paths, comma-separated, whose handler the end-to-end tests of the checks replace.
bool ProbedRoute(const std::string& path) {
  std::string list = "," + config::Getenv("PLINDOR_TEST_PROBE_ROUTES") + ",";
  return list.find("," + path + ",") != std::string::npos;
}
#endif

}  // namespace

std::unique_ptr<http::Engine> NewEngine(http::EngineOptions options) {
  const Middleware& m = Slots();
  auto engine = std::make_unique<http::Engine>(options);
  auto use = [&](const http::Handler& h) {
    if (h) engine->Use(h);
  };

  use(m.recover);
  use(m.cors);
  engine->Handle("GET", "/", {ToConsole});
  engine->Handle("GET", "/login", {ToConsole});
  engine->Static("/resource", "./resource/public");
  engine->Static("/tarvok", "./resource/public/tarvok", {.list_folders = true});
  engine->Static("/json", "./resource/public/json", {.list_folders = true});
  if (m.websocket) engine->Handle("GET", "/ws", {m.websocket});
  use(m.logger);

  // A route not served yet (no handler, or a check it needs is missing) answers as an unmatched
  // path does, yet keeps its place: its trailing-slash redirect works already.
  for (const auto& g : ApiGroups()) {
    auto checks = ChecksOf(g.checks, m);
    for (const auto& r : g.routes) {
      http::Handler serve = r.serve;
#ifdef PLINDOR_TEST_SEAMS
      if (ProbedRoute(JoinPath(g.prefix, r.path))) serve = middleware::TestProbe;
#endif
      std::vector<http::Handler> chain{http::NotFound};
      if (serve && checks) {
        chain = *checks;
        chain.push_back(serve);
      }
      engine->Handle(std::string(r.method), JoinPath(g.prefix, r.path), std::move(chain));
    }
  }

  std::vector<http::RouteInfo> listed = engine->Routes();
#ifdef PLINDOR_TEST_SEAMS
  // Lets the end-to-end tests add a POST route that has no operation name.
  if (std::string extra = config::Getenv("PLINDOR_TEST_UNNAMED_POST_ROUTE"); !extra.empty())
    listed.push_back({"POST", extra});
#endif
  config::CheckMenus(listed);
  return engine;
}

}  // namespace plindor::server
