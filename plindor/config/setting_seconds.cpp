#include "plindor/config/setting_seconds.hpp"

#include "plindor/config/env.hpp"
#include "plindor/platform/bind/text.hpp"
#include "plindor/platform/log/log.hpp"

namespace plindor::config {

namespace {

// A plain whole number from `least` to `most` (no sign), else the fallback, with a warning naming
// what it should be when something was set.
std::int64_t Whole(std::string_view key, std::string_view value, std::int64_t fallback, std::int64_t most,
                   std::int64_t least, std::string_view what) {
  if (auto s = bind::ParseInt(value, least, most); s && !value.starts_with('+') && !value.starts_with('-')) return *s;
  if (!value.empty()) log::Warn("{}=\"{}\" 不是 {} 到 {} 之间的{}，使用 {}", key, value, least, most, what, fallback);
  return fallback;
}

}  // namespace

std::chrono::seconds SettingSeconds(std::string_view key, std::string_view value, std::int64_t fallback,
                                    std::int64_t most, std::int64_t least) {
  return std::chrono::seconds(Whole(key, value, fallback, most, least, "整秒数"));
}

std::int64_t SettingCount(std::string_view key, std::string_view value, std::int64_t fallback, std::int64_t most,
                          std::int64_t least) {
  return Whole(key, value, fallback, most, least, "整数");
}

std::chrono::seconds PeerCallTimeout(const char* key, std::int64_t fallback) {
  return SettingSeconds(key, Getenv(key), fallback, kMostPeerCallSeconds);
}

}  // namespace plindor::config
