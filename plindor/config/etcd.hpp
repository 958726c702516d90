// The shared etcd client (the login routing parameters live there). Created once at start-up,
// never replaced; the client is safe to share between threads.
#pragma once

#include "plindor/platform/etcd/client.hpp"

#include <chrono>
#include <memory>
#include <string_view>

namespace plindor::config {

inline constexpr std::chrono::seconds kEtcdDialTimeout{3};

// The shared client; nullptr before CreateEtcd.
etcd::Client* Etcd();

// Connects to endpoint, the value of ETCD_URL; a failure is logged at panic level
// ("连接Etcd不成功: ETCD_URL (<endpoint without credentials>), err:" and the error).
std::unique_ptr<etcd::Client> NewEtcd(std::string_view endpoint);

}  // namespace plindor::config
