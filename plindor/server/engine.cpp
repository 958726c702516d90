#include "plindor/server/engine.hpp"

#include "plindor/config/menus.hpp"
#include "plindor/server/routes.hpp"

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

EngineSeams& Seams() {
  static EngineSeams seams;
  return seams;
}

}  // namespace

void SetEngineSeams(EngineSeams seams) { Seams() = std::move(seams); }

std::unique_ptr<http::Engine> NewEngine(http::EngineOptions options) {
  const Middleware& m = Slots();
  auto engine = std::make_unique<http::Engine>(options);
  auto use = [&](const http::Handler& h) {
    if (h) engine->Use(h);
  };

  use(m.recover);
  use(m.cors);
  engine->Handle("GET", "/", {ToConsole}, 0, http::Lane::kFree);
  engine->Handle("GET", "/login", {ToConsole}, 0, http::Lane::kFree);
  engine->Static("/resource", "./resource/public");
  engine->Static("/tarvok", "./resource/public/tarvok", {.list_folders = true});
  engine->Static("/json", "./resource/public/json", {.list_folders = true});
  // A console's handshake reads one row; its frames are served off the engine's workers.
  if (m.websocket) engine->Handle("GET", "/ws", {m.websocket}, 0, http::Lane::kCheap);
  use(m.logger);

  // A route not served yet (no handler, or a check it needs is missing) answers as an unmatched
  // path does, yet keeps its place: its trailing-slash redirect works already.
  for (const auto& g : ApiGroups()) {
    auto checks = ChecksOf(g.checks, m);
    for (const auto& r : g.routes) {
      http::Handler serve = r.serve;
      if (Seams().replace)
        if (http::Handler other = Seams().replace(JoinPath(g.prefix, r.path))) serve = std::move(other);
      std::vector<http::Handler> chain{http::NotFound};
      if (serve && checks) {
        chain = *checks;
        chain.push_back(serve);
      }
      engine->Handle(std::string(r.method), JoinPath(g.prefix, r.path), std::move(chain), 0, r.lane);
    }
  }

  std::vector<http::RouteInfo> listed = engine->Routes();
  listed.insert(listed.end(), Seams().extra_routes.begin(), Seams().extra_routes.end());
  config::CheckMenus(listed);
  return engine;
}

}  // namespace plindor::server
