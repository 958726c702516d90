/*
 * Keeps routes and mounts in one vector in registration order; the per-method hash indexes and the
 * mount list hold positions in it. Add and Mount check the path's shape and hand over to Insert,
 * which refuses duplicates and builds each entry's redirect chain. Find tries an exact path, then
 * a mount, then the same path with its trailing slash added or dropped. Its matches point into the
 * table, so registering another route may leave them dangling.
 */
#include "plindor/platform/http/router.hpp"

#include <stdexcept>

namespace plindor::http {

namespace {

bool IsGetOrHead(std::string_view method) { return method == "GET" || method == "HEAD"; }

Handler RedirectTo(std::string path) {
  return [path = std::move(path)](Context& c) {
    std::string location = path;
    if (!c.Req().raw_query.empty()) location += "?" + c.Req().raw_query;
    // A 307 makes the client repeat its method and body, which a 301 may turn into a GET; HEAD
    // gets the 307 too.
    c.Redirect(c.Method() == "GET" ? 301 : 307, location);
  };
}

}  // namespace

// Throws on a bad or duplicate registration before the entry joins the table.
void Router::Insert(Entry entry, std::size_t engine_handlers) {
  if (engine_handlers > entry.chain.size()) throw std::invalid_argument("route chain shorter than its engine middleware");
  entry.redirect.assign(entry.chain.begin(), entry.chain.begin() + static_cast<std::ptrdiff_t>(engine_handlers));
  entry.redirect.push_back(RedirectTo(entry.path));
  // The position the entry will have once pushed below. A position stays right when the vector
  // grows and moves its entries, where a pointer would not.
  std::size_t index = entries_.size();
  if (entry.mount) {
    for (std::size_t m : mounts_)
      if (entries_[m].path == entry.path) throw std::invalid_argument("folder mounted twice: " + entry.path);
    mounts_.push_back(index);
  } else {
    PathIndex* paths = nullptr;
    for (auto& [m, index_of] : by_method_)
      if (m == entry.method) paths = &index_of;
    if (!paths) paths = &by_method_.emplace_back(entry.method, PathIndex{}).second;
    if (!paths->emplace(entry.path, index).second)
      throw std::invalid_argument("route registered twice: " + entry.method + " " + entry.path);
  }
  entries_.push_back(std::move(entry));
}

void Router::Add(std::string method, std::string path, std::vector<Handler> chain, std::size_t engine_handlers,
                 std::uint64_t body_limit, Lane lane) {
  if (path.empty() || path[0] != '/') throw std::invalid_argument("route path must begin with '/': " + path);
  Insert(Entry{std::move(method), std::move(path), false, body_limit, lane, std::move(chain), {}}, engine_handlers);
}

void Router::Mount(std::string prefix, std::vector<Handler> chain, std::size_t engine_handlers) {
  // The least prefix is two characters, so "/" alone can't be mounted.
  if (prefix.size() < 2 || prefix.front() != '/' || prefix.back() != '/')
    throw std::invalid_argument("mount prefix must begin and end with '/': " + prefix);
  Insert(Entry{"GET", std::move(prefix), true, 0, Lane::kFree, std::move(chain), {}}, engine_handlers);
}

const Router::PathIndex* Router::Methods(std::string_view method) const {
  for (const auto& [m, paths] : by_method_)
    if (m == method) return &paths;
  return nullptr;
}

const Router::Entry* Router::Exact(std::string_view method, std::string_view path) const {
  const PathIndex* paths = Methods(method);
  if (!paths) return nullptr;
  auto it = paths->find(path);
  return it == paths->end() ? nullptr : &entries_[it->second];
}

const Router::Entry* Router::MountFor(std::string_view method, std::string_view path) const {
  if (!IsGetOrHead(method)) return nullptr;
  // The first registered mount that fits wins, not the longest: with "/a/" added before "/a/b/",
  // the path "/a/b/x" goes to "/a/".
  for (std::size_t m : mounts_)
    if (path.starts_with(entries_[m].path)) return &entries_[m];
  return nullptr;
}

Router::Match Router::Find(std::string_view method, std::string_view path) const {
  // The method must match as registered: HEAD finds no exact route added only for GET, though
  // mounts serve both.
  if (const Entry* e = Exact(method, path)) return {Match::Kind::Route, &e->chain, e->path, e->lane};
  if (const Entry* e = MountFor(method, path)) return {Match::Kind::Route, &e->chain, e->path + "*filepath", e->lane};
  // "/" is left out, as dropping its slash would leave an empty path.
  if (path.size() > 1) {
    const Entry* target = nullptr;
    if (path.back() == '/') {
      target = Exact(method, path.substr(0, path.size() - 1));
    } else {
      std::string slashed = std::string(path) + "/";
      target = Exact(method, slashed);
      if (!target) {
        // A mount's own folder asked for without its slash: "/static" is sent on to the mount
        // "/static/".
        const Entry* m = MountFor(method, slashed);
        if (m && m->path == slashed) target = m;
      }
    }
    // The lane stays at its default, kFree, whatever the target's lane, since the redirect chain
    // stops short of the target's handler.
    if (target) return {Match::Kind::Redirect, &target->redirect, {}};
  }
  return {};
}

// Mounts aren't looked at, so a path below one gives 0.
std::uint64_t Router::BodyLimit(std::string_view method, std::string_view path) const {
  const Entry* e = Exact(method, path);
  return e ? e->body_limit : 0;
}

std::vector<RouteInfo> Router::Routes() const {
  std::vector<RouteInfo> out;
  out.reserve(entries_.size());
  for (const auto& e : entries_) out.push_back({e.method, e.mount ? e.path + "*filepath" : e.path});
  return out;
}

}  // namespace plindor::http
