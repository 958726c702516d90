/*
 * Owns the one process-wide cache, created by CreateCache or on first use.
 */
#include "plindor/config/cache.hpp"

#include "plindor/config/connections.hpp"

#include <memory>

namespace plindor::config {

namespace {
std::unique_ptr<cache::Cache> g_cache;
}

void CreateCache() {
  using namespace std::chrono_literals;
  // A repeated call must not replace the cache, since callers hold references to it.
  if (!g_cache) g_cache = std::make_unique<cache::Cache>(10min, 15min);
}

cache::Cache& Cache() {
  if (!g_cache) CreateCache();
  return *g_cache;
}

}  // namespace plindor::config
