#include "plindor/config/setting_seconds.hpp"

#include "plindor/config/env.hpp"
#include "plindor/platform/bind/text.hpp"
#include "plindor/platform/log/log.hpp"

namespace plindor::config {

std::chrono::seconds SettingSeconds(std::string_view key, std::string_view value, std::int64_t fallback,
                                    std::int64_t most, std::int64_t least) {
  if (auto s = bind::ParseInt(value, least, most); s && !value.starts_with('+')) return std::chrono::seconds(*s);
  if (!value.empty()) log::Warn("{}=\"{}\" 不是 {} 到 {} 之间的整秒数，使用 {}", key, value, least, most, fallback);
  return std::chrono::seconds(fallback);
}

std::chrono::seconds PeerCallTimeout(const char* key, std::int64_t fallback) {
  return SettingSeconds(key, Getenv(key), fallback, kMostPeerCallSeconds);
}

}  // namespace plindor::config
