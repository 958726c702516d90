// The shared etcd client (the login routing parameters live there). Created once at start-up,
// never replaced; the client is safe to share between threads.
#pragma once

#include "plindor/platform/etcd/client.hpp"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string_view>

namespace plindor::config {

inline constexpr std::chrono::seconds kEtcdDialTimeout{3};
// A call's time-out in all when ETCD_CALL_TIMEOUT does not set one.
inline constexpr std::int64_t kEtcdCallSeconds = 5;

// The shared client; nullptr before CreateEtcd.
etcd::Client* Etcd();

// Connects to endpoint, the value of ETCD_URL, each call bounded by ETCD_CALL_TIMEOUT; a failure is logged at panic level
// ("连接Etcd不成功: ETCD_URL (<endpoint without credentials>), err:" and the error).
std::unique_ptr<etcd::Client> NewEtcd(std::string_view endpoint);

}  // namespace plindor::config
