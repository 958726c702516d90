#include "plindor/server/http_server.hpp"

#include "plindor/api/core/user.hpp"
#include "plindor/config/env.hpp"
#include "plindor/middleware/client_key.hpp"
#include "plindor/middleware/refusal_hook.hpp"
#include "plindor/platform/log/log.hpp"
#include "plindor/server/engine.hpp"

namespace plindor::server {

void ServeHttp(const std::string& address) {
  auto trusted = http::TrustedProxies::Parse(config::Getenv("ADMIN_TRUSTED_PROXIES"));
  if (!trusted) log::Panicf("服务启动失败：ADMIN_TRUSTED_PROXIES: {}", trusted.error().message);
  auto engine = NewEngine({.client_key = middleware::ClientKeyOf,
                           .ranked_lane = api::LoginLane,
                           .trusted_proxies = *trusted,
                           .on_refusal = middleware::RefusalHook(middleware::OperationRecordSink())});
  // Named as the operator wrote it: the engine's own text gives only the address.
  if (auto r = engine->Listen(address.empty() ? ":80" : address); !r)
    log::Panicf("服务启动失败：ADMIN_SERVER_PORT={}: {}", address, r.error().message);
  log::Info("服务端口 [{}]", address);
  engine->Run();
}

}  // namespace plindor::server
