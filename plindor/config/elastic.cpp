/*
 * Builds the shared Elasticsearch client at start-up and keeps it in one pointer. An unset
 * address, a failed creation or an unanswered information request comes back as an error, which
 * the start-up step logs as a warning, leaving the pointer as it was. No lock guards the pointer,
 * so it must be installed before other threads read it.
 */
#include "plindor/config/elastic.hpp"

#include "plindor/config/connections.hpp"
#include "plindor/config/env.hpp"
#include "plindor/platform/log/log.hpp"

#include <fmt/format.h>

namespace plindor::config {

namespace {
std::shared_ptr<elastic::Client> g_elastic;
}

Result<std::shared_ptr<elastic::Client>> NewElastic(const EnvLookup& env) {
  std::string addr = env("ELASTIC_ADDR");
  if (addr.empty()) return Fail("没有配置elastic，跳过初始化...");
  auto client = elastic::Client::Create(
      {addr, env("ELASTIC_USERNAME"), env("ELASTIC_PASSWORD"), env("ELASTIC_CA_FILE")});
  if (!client) return Fail(fmt::format("连接elastic[{}]不成功, err:{}", addr, client.error().message));
  // Any answer counts: only a request that gets none leaves the back end without the client.
  if (auto info = (*client)->Info(); !info)
    return Fail(fmt::format("连接elastic[{}]不成功, getting response err:{}", addr, info.error().message));
  // Ownership moves from the result into a shared pointer, so callers can keep the client alive
  // themselves.
  return std::shared_ptr<elastic::Client>(std::move(*client));
}

void InstallElastic(std::shared_ptr<elastic::Client> client) { g_elastic = std::move(client); }

std::shared_ptr<elastic::Client> Elastic() { return g_elastic; }

void CreateElastic() {
  auto client = NewElastic([](const std::string& key) { return Getenv(key.c_str()); });
  if (!client) {
    log::Warn("{}", client.error().message);
    return;
  }
  InstallElastic(std::move(*client));
}

}  // namespace plindor::config
