// The server list file: the platform build's server list (always saved as "Server_WX.json")
// becomes "ServerConfig.json" with each opening time as Unix seconds. Runs on the export's task.
#pragma once

#include <cstdint>
#include <string>

#include "vandrel/platform/json/fields.hpp"

namespace vandrel::exportjson {

struct midServerConfig {
  std::int64_t ServerId = 0;
  std::int64_t Page = 0;
  std::int64_t MaxPlayerNumber = 0;
  std::string OpenTime;

  static constexpr auto JsonFields() {
    return std::tuple{json::Field{"serverId", &midServerConfig::ServerId}, json::Field{"page", &midServerConfig::Page},
                      json::Field{"maxPlayerNumber", &midServerConfig::MaxPlayerNumber},
                      json::Field{"openTime", &midServerConfig::OpenTime}};
  }
};

// Reads the download folder's "Server_WX.json" and writes "ServerConfig.json" into the output
// folder.
void LoadServerConfig();

}  // namespace vandrel::exportjson
