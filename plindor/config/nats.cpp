/*
 * Holds two NATS clients that share one server address but take their stream names from different
 * settings. Start-up creates both through one helper, which panics on failure, and the accessors
 * then hand out references. An accessor called too early panics with a clear message instead of
 * dereferencing a null pointer.
 */
#include "plindor/config/nats.hpp"

#include <memory>

#include "plindor/config/connections.hpp"
#include "plindor/config/env.hpp"
#include "plindor/config/setting_seconds.hpp"
#include "plindor/config/setting_text.hpp"
#include "plindor/platform/log/log.hpp"

namespace plindor::config {

namespace {

constexpr const char* kDefaultNatsUrl = "nats://127.0.0.1:4222";

std::unique_ptr<nats::NatsClient> g_nats;
std::unique_ptr<nats::NatsClient> g_gm_nats;

// Both clients share the URL; the stream tells which of them failed.
std::unique_ptr<nats::NatsClient> ConnectNats(const char* stream_key, std::chrono::seconds duplicate_window = {}) {
  // The raw setting is kept apart from the default, so that the failure message can be given both.
  const std::string set = Getenv("NATS_URL");
  const std::string stream = Getenv(stream_key);
  auto client = nats::NatsClient::Create(set.empty() ? kDefaultNatsUrl : set, stream, duplicate_window);
  if (!client)
    log::Panicf("{}; {}, {}", RemoveCredentials(client.error().message, set),
                SettingText("NATS_URL", RemoveCredentials(set, set), kDefaultNatsUrl), SettingText(stream_key, stream));
  return std::move(*client);
}

}  // namespace

std::chrono::seconds RecordsDuplicateWindow() {
  return SettingSeconds("NATS_DUPLICATE_WINDOW", Getenv("NATS_DUPLICATE_WINDOW"), kDefaultDuplicateWindowSeconds,
                        kMostDuplicateWindowSeconds);
}

void CreateNats() {
  g_nats = ConnectNats("NATS_STREAM", RecordsDuplicateWindow());
  // No window is passed here, so this client gets zero seconds; NATS_DUPLICATE_WINDOW affects only
  // the first client.
  g_gm_nats = ConnectNats("NATS_GM_STREAM");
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
