// The rows of table cache as the report cache keeps them: one row per key, replaced by a later
// store, and absent once expired. Functions over a handle; safe from any thread.
#pragma once

#include "plindor/platform/error.hpp"
#include "plindor/platform/orm/db.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace plindor::schema {

// Inserts the row, or replaces the value, expiry and creation time of the key's row. An expiry
// of 0 or less never expires.
Result<void> StoreCacheRow(const orm::DB& db, const std::string& key, const std::string& value_json, std::int64_t expi_at);
// The value of the key's row, or nullopt when there is none or its expiry (above 0) lies before
// `now` (Unix seconds); a row expiring at `now` still counts.
Result<std::optional<std::string>> LoadCacheRow(const orm::DB& db, const std::string& key, std::int64_t now);

}  // namespace plindor::schema
