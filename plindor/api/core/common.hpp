// The handler package's table of the four distribution platforms with the setting that holds
// each one's release back end. Constant after start.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace plindor::api {

struct ServiceEntry {
  std::string ServiceName;
  std::string ApiKey;  // the environment variable with the release back end's base address
};

// Platforms 1 to 4; any other number is no key.
extern const std::map<std::int64_t, ServiceEntry> ServiceMap;

}  // namespace plindor::api
