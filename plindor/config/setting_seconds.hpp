// A time-out setting in whole seconds: the value when it is a plain whole number from `least` to
// `most`, else the fallback (with a warning when something was set). Pure apart from the warning.
#pragma once

#include <chrono>
#include <cstdint>
#include <string_view>

namespace plindor::config {

std::chrono::seconds SettingSeconds(std::string_view key, std::string_view value, std::int64_t fallback,
                                    std::int64_t most, std::int64_t least = 1);
// A count setting (threads, say) by the same rule.
std::int64_t SettingCount(std::string_view key, std::string_view value, std::int64_t fallback, std::int64_t most,
                          std::int64_t least = 1);

// The call time-outs of the peers other than the databases: each peer's setting, read when its
// client is made.
inline constexpr std::int64_t kMostPeerCallSeconds = 60;
std::chrono::seconds PeerCallTimeout(const char* key, std::int64_t fallback);

}  // namespace plindor::config
