#include "plindor/config/nats.hpp"

#include <memory>

#include "plindor/config/connections.hpp"
#include "plindor/config/env.hpp"
#include "plindor/platform/log/log.hpp"

namespace plindor::config {

namespace {

constexpr const char* kDefaultNatsUrl = "nats://127.0.0.1:4222";

std::unique_ptr<nats::NatsClient> g_nats;
std::unique_ptr<nats::NatsClient> g_gm_nats;

}  // namespace

void CreateNats() {
  std::string url = GetenvOr("NATS_URL", kDefaultNatsUrl);
  g_nats = nats::New(url, Getenv("NATS_STREAM"));
  g_gm_nats = nats::New(url, Getenv("NATS_GM_STREAM"));
}

nats::NatsClient& Nats() {
  if (!g_nats) log::Panicf("nats client Nats used before start-up created it");
  return *g_nats;
}

nats::NatsClient& GmNats() {
  if (!g_gm_nats) log::Panicf("nats client GmNats used before start-up created it");
  return *g_gm_nats;
}

}  // namespace plindor::config
