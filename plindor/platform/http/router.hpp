// The route table of an engine: exact paths per method, folder mounts (a prefix and any file path
// below it) and the trailing-slash redirects. Built before serving, then only read: lookups are
// safe from any number of threads once registration is over.
#pragma once

#include "plindor/platform/http/context.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace plindor::http {

// Cheap routes (one row read by key) run, as many at once as the engine has cheap turns, on workers that heavy ones never take and may run
// on the I/O thread that read them; heavy ones wait their client's turn. Ranked ones (logins) wait
// in a queue of the engine's owner and take neither (EngineOptions::ranked_lane). Free ones (a
// ping, a redirect, a static file) call no peer and take a moment: they always run on the I/O
// thread that read them, so that they are answered while the cheap turns wait on a stalled peer.
enum class Lane { kHeavy, kCheap, kRanked, kFree };

struct RouteInfo {
  std::string method;
  std::string path;  // full path; a mount shows as its prefix followed by "*filepath"
};

class Router {
 public:
  struct Match {
    enum class Kind { Route, Redirect, None } kind = Kind::None;
    const std::vector<Handler>* chain = nullptr;  // set for Route and Redirect
    std::string full_path;                        // the registered path, for Route
    Lane lane = Lane::kFree;                      // a redirect or an unmatched path needs no peer
  };

  // `chain` already holds the engine middleware in front; `engine_handlers` says how many, so that
  // a redirect to this route runs those and nothing of the route's own checks.
  // `body_limit`: the most body bytes the route reads; 0 leaves it to the engine.
  void Add(std::string method, std::string path, std::vector<Handler> chain, std::size_t engine_handlers,
           std::uint64_t body_limit = 0, Lane lane = Lane::kHeavy);
  // Serves GET and HEAD for prefix + anything; the prefix ends with "/". Cheap: the handler only
  // names the file, which the connection sends.
  void Mount(std::string prefix, std::vector<Handler> chain, std::size_t engine_handlers);

  Match Find(std::string_view method, std::string_view path) const;
  // The body limit the route of exactly this method and path was given; 0 for any other.
  std::uint64_t BodyLimit(std::string_view method, std::string_view path) const;
  // Every route and mount, in registration order.
  std::vector<RouteInfo> Routes() const;

 private:
  struct Entry {
    std::string method;
    std::string path;
    bool mount = false;
    std::uint64_t body_limit = 0;
    Lane lane = Lane::kHeavy;
    std::vector<Handler> chain;
    std::vector<Handler> redirect;  // engine middleware, then the redirect to `path`
  };
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  using PathIndex = std::unordered_map<std::string, std::size_t, Hash, std::equal_to<>>;

  const PathIndex* Methods(std::string_view method) const;
  const Entry* Exact(std::string_view method, std::string_view path) const;
  const Entry* MountFor(std::string_view method, std::string_view path) const;
  void Insert(Entry entry, std::size_t engine_handlers);

  std::vector<Entry> entries_;
  std::vector<std::pair<std::string, PathIndex>> by_method_;
  std::vector<std::size_t> mounts_;
};

}  // namespace plindor::http
