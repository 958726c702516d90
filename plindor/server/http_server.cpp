/*
 * Reads the server's settings from the environment, builds the engine with them, binds the port
 * and serves on the calling thread. The settings are checked before the port is bound, so a bad
 * value ends start-up before a client can connect. ServeHttp owns the engine for as long as Run
 * blocks.
 */
#include "plindor/server/http_server.hpp"

#include "plindor/api/core/user.hpp"
#include "plindor/config/env.hpp"
#include "plindor/middleware/client_key.hpp"
#include "plindor/middleware/refusal_hook.hpp"
#include "plindor/platform/bind/text.hpp"
#include "plindor/platform/log/log.hpp"
#include "plindor/server/engine.hpp"
#include "plindor/ws/hub.hpp"

namespace plindor::server {

namespace {

constexpr std::int64_t kDefaultConnectionsPerAddress = 512;
constexpr std::int64_t kMostConnectionsPerAddress = 1'000'000;

// ADMIN_CONNECTIONS_PER_ADDRESS: digits only, 1 to a million; empty: the default.
std::size_t ConnectionsPerAddress() {
  const std::string value = config::Getenv("ADMIN_CONNECTIONS_PER_ADDRESS");
  if (value.empty()) return kDefaultConnectionsPerAddress;
  // The range alone is not enough: the digit test also refuses forms with a sign or a space, such
  // as "+512", whatever ParseInt makes of them. "0" fails the range. Panicf must not return, as n
  // is read right after it.
  auto n = bind::ParseInt(value, 1, kMostConnectionsPerAddress);
  if (!n || value.find_first_not_of("0123456789") != std::string::npos)
    log::Panicf("服务启动失败：ADMIN_CONNECTIONS_PER_ADDRESS={}: 不是 1 到 {} 之间的整数", value,
                kMostConnectionsPerAddress);
  return static_cast<std::size_t>(*n);
}

constexpr std::int64_t kMostConsolesPerAccount = 4096;

// ADMIN_CONSOLES_PER_ACCOUNT: digits only, 1 to 4096; empty: the hub's default.
std::size_t ConsolesPerAccount() {
  const std::string value = config::Getenv("ADMIN_CONSOLES_PER_ACCOUNT");
  if (value.empty()) return ws::kConsolesPerAccount;
  // The same two tests as for the connections, with 4096 as the upper end: "4096" passes and
  // "4097" ends start-up.
  auto n = bind::ParseInt(value, 1, kMostConsolesPerAccount);
  if (!n || value.find_first_not_of("0123456789") != std::string::npos)
    log::Panicf("服务启动失败：ADMIN_CONSOLES_PER_ACCOUNT={}: 不是 1 到 {} 之间的整数", value, kMostConsolesPerAccount);
  return static_cast<std::size_t>(*n);
}

}  // namespace

void ServeHttp(const std::string& address) {
  auto trusted = http::TrustedProxies::Parse(config::Getenv("ADMIN_TRUSTED_PROXIES"));
  if (!trusted) log::Panicf("服务启动失败：ADMIN_TRUSTED_PROXIES: {}", trusted.error().message);
  // Set before the engine exists, so the first console to connect already meets the configured
  // limit.
  ws::SetConsolesPerAccount(ConsolesPerAccount());
  auto engine = NewEngine({.client_key = middleware::ClientKeyOf,
                           .ranked_lane = api::LoginLane,
                           .connections_per_address = ConnectionsPerAddress(),
                           .trusted_proxies = *trusted,
                           .on_refusal = middleware::RefusalHook(middleware::OperationRecordSink())});
  // Named as the operator wrote it: the engine's own text gives only the address.
  if (auto r = engine->Listen(address.empty() ? ":80" : address); !r)
    log::Panicf("服务启动失败：ADMIN_SERVER_PORT={}: {}", address, r.error().message);
  // Shows the address as it was given, so an empty one is logged as empty brackets although port
  // 80 is bound.
  log::Info("服务端口 [{}]", address);
  engine->Run();
}

}  // namespace plindor::server
