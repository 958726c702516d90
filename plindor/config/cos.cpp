/*
 * Creates and hands out two shared object-store clients, one per bucket setting. InitLazy builds a
 * client on demand through NewObjectStore and keeps it in its Lazy slot; Current only reads the
 * slot. Both take the slot's mutex.
 */
#include "plindor/config/cos.hpp"

#include "plindor/config/connections.hpp"
#include "plindor/config/env.hpp"
#include "plindor/config/setting_seconds.hpp"
#include "plindor/platform/log/log.hpp"

#include <mutex>

namespace plindor::config {

namespace {

struct Lazy {
  const char* bucket_key;
  std::mutex mutex;
  CosPtr client;
};

// Only the key is given, so the client starts as nullptr.
Lazy g_main{"COS_BUCKETURL"};
Lazy g_chat_log{"COS_CHATLOG_BUCKETURL"};

CosPtr InitLazy(Lazy& lazy) {
  // Held while the client is built, so simultaneous first callers wait and then share one client.
  std::lock_guard lock(lazy.mutex);
  if (lazy.client) return lazy.client;
  auto client = NewObjectStore([](const std::string& key) { return Getenv(key.c_str()); }, lazy.bucket_key);
  if (!client) {
    log::Warn("{}", client.error().message);
    // The slot stays empty after a failure, so the next call tries again.
    return nullptr;
  }
  lazy.client = std::move(*client);
  return lazy.client;
}

CosPtr Current(Lazy& lazy) {
  std::lock_guard lock(lazy.mutex);
  return lazy.client;
}

}  // namespace

Result<CosPtr> NewObjectStore(const EnvLookup& env, const char* bucket_key) {
  std::string url = env(bucket_key);
  if (url.empty()) return Fail("没有配置cos，跳过初始化...");
  const std::int64_t fallback = kCosCallSeconds;
  const std::chrono::seconds call = SettingSeconds("COS_CALL_TIMEOUT", env("COS_CALL_TIMEOUT"), fallback, kMostPeerCallSeconds);
  auto client = cos::Client::Create(url, {env("COS_SECRETID"), env("COS_SECRETKEY")}, nullptr, {.call_timeout = call});
  if (!client) return std::unexpected(client.error());
  return CosPtr(std::move(*client));
}

CosPtr InitCOSClient() { return InitLazy(g_main); }
CosPtr InitChatLogCOSClient() { return InitLazy(g_chat_log); }
CosPtr COSClient() { return Current(g_main); }
CosPtr ChatLogCOSClient() { return Current(g_chat_log); }

// The result is dropped: without a main bucket start-up continues after a warning. The chat-log
// client is not created here.
void CreateObjectStore() { InitCOSClient(); }

}  // namespace plindor::config
