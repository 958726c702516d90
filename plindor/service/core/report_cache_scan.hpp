// GetCacheScan: a cached report read back into its rows. The decoding templates are heavy:
// include this only in the report sources that read the cache.
#pragma once

#include "plindor/platform/bind/read.hpp"
#include "plindor/platform/error.hpp"
#include "plindor/service/core/report_cache.hpp"

#include <boost/json/parse.hpp>

#include <ctime>
#include <vector>

namespace plindor::service {

// Reads the key into `target` when it holds a value (a decoding failure is the error); leaves the
// target untouched on a miss.
template <class T>
Result<void> GetCacheScan(const std::string& key, T& target, std::int64_t now) {
  std::string text = GetCache(key, now);
  if (text.empty()) return {};
  boost::system::error_code ec;
  boost::json::value v = boost::json::parse(text, ec);
  if (ec) return Fail("cache " + key + ": " + ec.message());
  if (auto err = bind::detail::FromJson(v, target, key)) return Fail("cache " + key + ": " + err->message);
  return {};
}
template <class T>
Result<void> GetCacheScan(const std::string& key, T& target) {
  return GetCacheScan(key, target, static_cast<std::int64_t>(std::time(nullptr)));
}

// The way every cached report reads: the rows stored under the key, else the computed rows, which
// are stored until the next local midnight when there are any. A failed computation, and a
// stored value that no longer decodes, are answered as errors and store nothing.
template <class Row, class Compute>
Result<std::vector<Row>> CachedRows(const std::string& key, std::int64_t now, Compute&& compute) {
  std::vector<Row> rows;
  if (auto cached = GetCacheScan(key, rows, now); !cached) return std::unexpected(cached.error());
  if (!rows.empty()) return rows;
  Result<std::vector<Row>> computed = compute();
  if (computed && !computed->empty()) SetCache(key, *computed, NextLocalMidnight(now));
  return computed;
}

}  // namespace plindor::service
