// The in-process cache that every request shares (short-lived results of the GM operations):
// entries live 10 minutes unless stored with another lifetime; expired ones are swept every
// 15 minutes. Created once at start-up; the cache itself is safe to share between threads.
#pragma once

#include "plindor/platform/cache/cache.hpp"

namespace plindor::config {

// The shared cache; valid after CreateCache.
cache::Cache& Cache();

}  // namespace plindor::config
