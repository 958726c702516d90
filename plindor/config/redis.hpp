// The shared Redis clients: LogRedis and one client per game server (RedisGroup, entry 1 being
// GameRedis). Set once at start-up, read-only after that, so the accessors need no lock.
#pragma once

#include "plindor/config/server_numbers.hpp"
#include "plindor/platform/redis/client.hpp"

#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace plindor::config {

using RedisPtr = std::shared_ptr<redis::Client>;

RedisPtr LogRedis();
RedisPtr GameRedis();
// The Redis of game server n, or nullptr when that server has none (any n: a request's number).
RedisPtr Redis(std::int64_t n);
const std::map<int, RedisPtr>& RedisGroup();

struct RedisClients {
  RedisPtr log;
  std::map<int, RedisPtr> games;  // by game-server number; 1 is always there
};

// A call's time-out in all (waiting for a connection and a resend included) when
// REDIS_CALL_TIMEOUT does not set one.
inline constexpr std::int64_t kRedisCallSeconds = 3;

// Creates a client, each call bounded by REDIS_CALL_TIMEOUT, and pings it once; a failed ping is logged at panic level (log::Panic thrown),
// naming addr_key, the setting the address came from.
RedisPtr NewRedis(const std::string& addr_key, const std::string& addr, const std::string& password,
                  const std::string& db);

using RedisFactory = std::function<RedisPtr(const std::string& addr_key, const std::string& addr,
                                            const std::string& password, const std::string& db)>;
// LogRedis, game Redis 1, then the numbered ones (a server needs only its address key).
RedisClients LoadRedis(const EnvLookup& env, const RedisFactory& make = NewRedis);

// Makes these the shared clients (start-up, and tests that run services on their own keys).
void InstallRedis(RedisClients clients);

}  // namespace plindor::config
