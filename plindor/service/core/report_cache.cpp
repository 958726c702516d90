/*
 * Stores report text in the cache table and reads it back, under a key made of a label and a
 * digest, so equal requests share one row. CachedRows tries GetCache first and stores freshly
 * computed rows with the expiry from NextLocalMidnight.
 */
#include "plindor/service/core/report_cache.hpp"

#include "plindor/config/db.hpp"
#include "plindor/platform/log/log.hpp"
#include "plindor/schema/cache_table.hpp"
#include "plindor/utility/character/character.hpp"

#include <ctime>

namespace plindor::service {

namespace {

std::int64_t NowSeconds() { return static_cast<std::int64_t>(std::time(nullptr)); }

}  // namespace

std::string UKeyOfJson(std::string_view label, std::string_view json_text) {
  std::string key(label);
  key += ':';
  key += character::Md5Content(json_text);
  return key;
}

std::string GetCache(const std::string& key) { return GetCache(key, NowSeconds()); }

std::string GetCache(const std::string& key, std::int64_t now) {
  auto row = schema::LoadCacheRow(config::DB(), key, now);
  if (!row || !*row) return {};
  return std::move(**row);
}

void SetCacheJson(const std::string& key, const boost::json::value& value, std::optional<std::int64_t> expiry) {
  std::int64_t expi_at = expiry && *expiry > 0 ? *expiry : 0;
  if (auto stored = schema::StoreCacheRow(config::DB(), key, json::Serialize(value), expi_at); !stored) {
    log::Error("SetCache err: {}", stored.error().message);
  }
}

std::int64_t NextLocalMidnight(std::int64_t now) {
  std::time_t t = static_cast<std::time_t>(now);
  std::tm local{};
  localtime_r(&t, &local);
  local.tm_hour = 0;
  local.tm_min = 0;
  local.tm_sec = 0;
  // With -1, mktime works out whether summer time applies at midnight instead of reusing the
  // answer for `now`.
  local.tm_isdst = -1;
  // In UTC, a `now` of 100000 goes back to the day's start at 86400 and gives 172800.
  return static_cast<std::int64_t>(std::mktime(&local)) + 86400;
}

}  // namespace plindor::service
