/*
 * Owns the process's shared etcd client, which start-up connects using the address from the
 * environment. The connect step relies on the panic not returning, because it dereferences the
 * result straight afterwards.
 */
#include "plindor/config/etcd.hpp"

#include "plindor/config/connections.hpp"
#include "plindor/config/env.hpp"
#include "plindor/config/setting_seconds.hpp"
#include "plindor/config/setting_text.hpp"
#include "plindor/platform/log/log.hpp"

namespace plindor::config {

namespace {
std::unique_ptr<etcd::Client> g_etcd;
}

std::unique_ptr<etcd::Client> NewEtcd(std::string_view endpoint) {
  auto client = etcd::Client::Connect(
      endpoint, {.dial_timeout = kEtcdDialTimeout, .call_timeout = PeerCallTimeout("ETCD_CALL_TIMEOUT", kEtcdCallSeconds)});
  // The client's error quotes the address it called, credentials included.
  if (!client)
    log::Panicf("连接Etcd不成功: {}, err:{}", SettingText("ETCD_URL", RemoveCredentials(std::string(endpoint), endpoint)),
                RemoveCredentials(client.error().message, endpoint));
  return std::move(*client);
}

void CreateEtcd() { g_etcd = NewEtcd(Getenv("ETCD_URL")); }

// The pointer is borrowed: g_etcd keeps ownership, so callers must not delete it.
etcd::Client* Etcd() { return g_etcd.get(); }

}  // namespace plindor::config
