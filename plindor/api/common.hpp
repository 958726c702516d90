// Tables of the handler package: the four distribution platforms with the setting that holds each
// one's release back end, and the grade distribution's results. ServiceMap is constant after
// start; GradeMap is guarded by GradeMapLock.
#pragma once

#include "plindor/forms/shared.hpp"

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

namespace plindor::api {

struct ServiceEntry {
  std::string ServiceName;
  std::string ApiKey;  // the environment variable with the release back end's base address
};

// Platforms 1 to 4; any other number is no key.
extern const std::map<std::int64_t, ServiceEntry> ServiceMap;

extern std::map<std::string, forms::ListRes> GradeMap;
extern std::mutex GradeMapLock;

}  // namespace plindor::api
