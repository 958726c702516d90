// Process-wide values of the configuration that exist before start-up and never change: the
// operating-system name, the working directory, the fixed "CST" zone and the small name tables.
// Read-only after static initialisation; safe to share between threads.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace plindor::config {

inline constexpr std::string_view SysType = "linux";

// The working directory when the process started; empty when it could not be read.
extern const std::string RootPtah;

// A zone at a fixed offset east of UTC, whatever the host's zone data says.
struct FixedZone {
  std::string_view name;
  std::chrono::seconds offset;

  std::chrono::local_seconds ToLocal(std::chrono::sys_seconds t) const {
    return std::chrono::local_seconds(t.time_since_epoch() + offset);
  }
  std::chrono::sys_seconds ToSys(std::chrono::local_seconds t) const {
    return std::chrono::sys_seconds(t.time_since_epoch() - offset);
  }
};
inline constexpr FixedZone DefaultZone{"CST", std::chrono::seconds(8 * 3600)};

// Permission id → menu key.
extern const std::map<int, std::string> AuthMenuMap;
// Gem kind → name, gem slot → name (the gem reports).
extern const std::map<std::int64_t, std::string> GemTypeMap;
extern const std::map<std::int64_t, std::string> GemPartMap;

}  // namespace plindor::config
