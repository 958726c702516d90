/*
 * Wraps a route so that serving it also notes the keys its binder read. On each request the
 * wrapper looks up the route's own handler, runs it with a record open, and writes that record out
 * after the handler returns; if the handler throws, nothing is written.
 */
#include "tests/seams/form_keys.hpp"

#include "plindor/platform/bind/key_record.hpp"
#include "plindor/server/routes.hpp"

#include <fstream>
#include <mutex>
#include <set>

namespace testseams {

using namespace plindor;

namespace {

const http::Handler* RouteHandler(std::string_view method, std::string_view path) {
  for (const server::RouteGroup& g : server::ApiGroups())
    for (const server::Route& r : g.routes)
      if (r.method == method && std::string(g.prefix) + "/" + std::string(r.path) == path) return &r.serve;
  return nullptr;
}

void Write(const std::string& file, const std::string& route, const bind::KeyRecord& record) {
  // Shared by all wrapped routes. The lock also covers the append, so lines of concurrent requests
  // do not mix.
  static std::mutex lock;
  static std::set<std::string> written;
  std::lock_guard hold(lock);
  // Only the first completed request counts: keys that a later one reads in addition are not
  // noted.
  if (!written.insert(route).second) return;
  std::ofstream out(file, std::ios::app);
  if (record.Keys().empty()) out << route << "\n";
  for (const bind::ReadKey& k : record.Keys())
    out << route << "\t" << k.where << "\t" << k.key << "\t" << k.type << "\t" << k.item << "\t" << k.field << "\t"
        << (k.required ? "required" : "") << "\n";
}

}  // namespace

http::Handler RecordFormKeys(std::string path, std::string file) {
  return [path = std::move(path), file = std::move(file)](http::Context& c) {
    const http::Handler* serve = RouteHandler(c.Method(), path);
    if (!serve || !*serve) return http::NotFound(c);
    // Must be open before the handler runs, or the binder's reads would go unrecorded.
    bind::KeyRecord record;
    (*serve)(c);
    Write(file, c.Method() + " " + path, record);
  };
}

}  // namespace testseams
