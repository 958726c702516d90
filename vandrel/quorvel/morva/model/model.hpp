// Records shared with the game servers that many converters write: the item-and-amount pair,
// the version file, a point in time carried as local date-time text, and the server list entry.
// Plain data; safe to share read-only between threads.
#pragma once

#include <cstdint>
#include <string>

#include "vandrel/platform/json/decode.hpp"
#include "vandrel/platform/json/encode.hpp"
#include "vandrel/platform/json/fields.hpp"

namespace vandrel::model {

struct DropMaterial {
  std::int64_t ID = 0;
  std::int64_t Count = 0;

  static constexpr auto JsonFields() {
    return std::tuple{json::Field{"id", &DropMaterial::ID}, json::Field{"count", &DropMaterial::Count}};
  }
  friend bool operator==(const DropMaterial&, const DropMaterial&) = default;
};

struct VersionControl {
  std::string Version;

  static constexpr auto JsonFields() { return std::tuple{json::Field{"version", &VersionControl::Version}}; }
};

// Seconds since 1970-01-01 00:00:00 UTC, in JSON the quoted local text "2006-01-02 15:04:05".
struct Int64Time {
  std::int64_t value = 0;
  friend bool operator==(const Int64Time&, const Int64Time&) = default;
};

// Reading drops every double quote of the raw value and reads the rest as local date-time text;
// a value that does not read ends the decoding of the whole document.
void JsonDecode(json::Decoder& d, const json::Value& v, Int64Time& out);
void JsonEncode(json::Encoder& e, const Int64Time& t);

struct ServerConfig {
  std::int64_t ServerId = 0;
  std::int64_t Page = 0;
  std::int64_t MaxPlayerNumber = 0;
  std::int64_t OpenTime = 0;

  static constexpr auto JsonFields() {
    return std::tuple{json::Field{"serverId", &ServerConfig::ServerId}, json::Field{"page", &ServerConfig::Page},
                      json::Field{"maxPlayerNumber", &ServerConfig::MaxPlayerNumber},
                      json::Field{"openTime", &ServerConfig::OpenTime}};
  }
};

}  // namespace vandrel::model
