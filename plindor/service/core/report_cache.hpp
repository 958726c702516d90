// The report cache: results of slow daily reports kept in table cache of the back-end database as
// JSON text with an expiry, under keys built from a report label and a digest of the request.
// A failed read is a miss and is never stored. Functions over the shared handle; any thread.
#pragma once

#include "plindor/platform/json/write.hpp"

#include <boost/json/value_from.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace plindor::service {

// label + ":" + the lower-case hex MD5 of the JSON text.
std::string UKeyOfJson(std::string_view label, std::string_view json_text);
// label + ":" + the digest of the value's JSON encoding (the form's keys in their order).
template <class T>
std::string UKey(std::string_view label, const T& value) {
  return UKeyOfJson(label, json::Serialize(boost::json::value_from(value)));
}

// The stored text of the key; empty when there is none, it has expired or the read failed.
std::string GetCache(const std::string& key);
std::string GetCache(const std::string& key, std::int64_t now);
// Stores the JSON value under the key; an expiry of 0 or below (or none) never expires. A
// failed write is only logged.
void SetCacheJson(const std::string& key, const boost::json::value& value, std::optional<std::int64_t> expiry = std::nullopt);
template <class T>
void SetCache(const std::string& key, const T& value, std::optional<std::int64_t> expiry = std::nullopt) {
  SetCacheJson(key, boost::json::value_from(value), expiry);
}

// The Unix second of the next 00:00:00 in the process local zone after `now`'s day began.
std::int64_t NextLocalMidnight(std::int64_t now);

}  // namespace plindor::service
