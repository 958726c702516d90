/*
 * Builds the process's Redis clients from environment settings and hands them out by game-server
 * number. OpenRedis collects them with LoadRedis and publishes the complete set through
 * InstallRedis, after which the accessors only read it. LoadRedis takes its lookup and factory as
 * arguments, so it can run without the real environment or a server.
 */
#include "plindor/config/redis.hpp"

#include "plindor/config/connections.hpp"
#include "plindor/config/env.hpp"
#include "plindor/config/setting_seconds.hpp"
#include "plindor/config/setting_text.hpp"
#include "plindor/platform/log/log.hpp"
#include "plindor/platform/narrow.hpp"

#include <utility>

namespace plindor::config {

namespace {
RedisClients g_redis;
}

RedisPtr NewRedis(const std::string& addr_key, const std::string& addr, const std::string& password,
                  const std::string& db) {
  const std::chrono::milliseconds call = PeerCallTimeout("REDIS_CALL_TIMEOUT", kRedisCallSeconds);
  auto client = std::make_shared<redis::Client>(redis::Options{
      .addr = addr, .password = password, .db = redis::ParseDb(db), .command_timeout = call, .call_timeout = call});
  // The ping makes a wrong address or password stop start-up here instead of failing a later
  // request.
  if (auto ping = client->Ping(); !ping)
    log::Panicf("连接Redis不成功: {}, err:{}", SettingText(addr_key, addr, client->addr()), ping.error().message);
  return client;
}

RedisClients LoadRedis(const EnvLookup& env, const RedisFactory& make) {
  RedisClients out;
  out.log = make("LOG_REDIS_ADDR", env("LOG_REDIS_ADDR"), env("LOG_REDIS_PW"), env("LOG_REDIS_DB"));
  // Server 1 uses keys without a number and is made unconditionally, because the scan starts at 2.
  out.games[1] = make("REDIS_ADDR", env("REDIS_ADDR"), env("REDIS_PW"), env("REDIS_DB"));
  // The miss counter resets on every configured server, as the database scan does, so a
  // deployment with gaps (2, 4, 6, 8, 10) gets every client.
  (void)ScanServerNumbers([&](int n) -> Result<bool> {
    std::string prefix = "REDIS" + std::to_string(n);
    std::string addr_key = prefix + "_ADDR";
    std::string addr = env(addr_key);
    // Only the address decides whether a server counts as configured. With 2 and 4 set, 5 to 8 are
    // four misses and end the scan, so a server 9 would not be reached.
    if (addr.empty()) return false;
    log::Info("InitRedis {}", addr_key);
    out.games[n] = make(addr_key, addr, env(prefix + "_PW"), env(prefix + "_DB"));
    return true;
  });
  return out;
}

// Replaces the whole set without a lock, so no other thread may be using the accessors meanwhile.
void InstallRedis(RedisClients clients) { g_redis = std::move(clients); }

void OpenRedis() {
  InstallRedis(LoadRedis([](const std::string& key) { return Getenv(key.c_str()); }));
}

RedisPtr LogRedis() { return g_redis.log; }
RedisPtr GameRedis() { return Redis(1); }

RedisPtr Redis(std::int64_t n) {
  auto key = Narrow<int>(n);
  if (!key) return nullptr;  // never another server's Redis
  auto it = g_redis.games.find(*key);
  // find, unlike operator[], adds no entry for an unknown number, so concurrent lookups leave the
  // shared map unchanged.
  return it == g_redis.games.end() ? nullptr : it->second;
}

const std::map<int, RedisPtr>& RedisGroup() { return g_redis.games; }

}  // namespace plindor::config
