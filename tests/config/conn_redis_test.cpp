#include "plindor/config/redis.hpp"

#include "plindor/platform/log/log.hpp"
#include "tests/support/process.hpp"
#include "tests/support/services.hpp"

#include "tests/config/conn_env.hpp"

#include <gtest/gtest.h>

#include <set>

namespace plindor::config {
namespace {

std::string LocalAddr() { return "127.0.0.1:" + std::to_string(testsupport::kRedisPort); }

// The selected database of a client, as the server reports it.
std::string DbOf(const RedisPtr& c) {
  auto info = c->Do({"CLIENT", "INFO"});
  if (!info) return "error: " + info.error().message;
  auto pos = info->str.find(" db=");
  return info->str.substr(pos + 4, info->str.find(' ', pos + 4) - pos - 4);
}

TEST(ConnRedis, GapsInTheNumberedServersAreCrossed) {
  std::map<std::string, std::string> env{{"LOG_REDIS_ADDR", LocalAddr()}, {"REDIS_ADDR", LocalAddr()}};
  for (int n : {2, 4, 6, 8, 10}) {
    env["REDIS" + std::to_string(n) + "_ADDR"] = LocalAddr();
    env["REDIS" + std::to_string(n) + "_DB"] = std::to_string(n);
  }
  std::set<std::string> read;
  auto clients = LoadRedis(EnvFromMap(env, &read));
  std::vector<int> found;
  for (const auto& [n, c] : clients.games) found.push_back(n);
  EXPECT_EQ(found, (std::vector<int>{1, 2, 4, 6, 8, 10}));
  EXPECT_EQ(DbOf(clients.games.at(10)), "10");
  EXPECT_EQ(DbOf(clients.games.at(1)), "0");
  EXPECT_TRUE(read.contains("REDIS14_ADDR"));
  EXPECT_FALSE(read.contains("REDIS15_ADDR"));

  InstallRedis(clients);
  EXPECT_EQ(GameRedis(), clients.games.at(1));
  EXPECT_EQ(Redis(8), clients.games.at(8));
  EXPECT_EQ(Redis(3), nullptr);
  EXPECT_EQ(LogRedis(), clients.log);
  InstallRedis({});
}

TEST(ConnRedis, PasswordAndDatabaseMayBeEmptyOrInvalid) {
  auto clients = LoadRedis(EnvFromMap({{"LOG_REDIS_ADDR", LocalAddr()},
                                    {"LOG_REDIS_DB", "5"},
                                    {"REDIS_ADDR", LocalAddr()},
                                    {"REDIS2_ADDR", LocalAddr()},
                                    {"REDIS2_DB", "abc"}}));
  EXPECT_EQ(DbOf(clients.log), "5");
  EXPECT_EQ(DbOf(clients.games.at(2)), "0");
}

TEST(ConnRedis, FailedPingPanicsWithTheSettingAndAddress) {
  std::string dead = "127.0.0.1:" + std::to_string(testsupport::FreePort());
  for (const auto& [env, setting] : std::vector<std::pair<std::map<std::string, std::string>, std::string>>{
           {{{"LOG_REDIS_ADDR", dead}, {"REDIS_ADDR", LocalAddr()}}, "LOG_REDIS_ADDR (" + dead + ")"},
           {{{"LOG_REDIS_ADDR", LocalAddr()}, {"REDIS_ADDR", LocalAddr()}, {"REDIS3_ADDR", dead}, {"REDIS3_PW", "R3d1s-pw"}},
            "REDIS3_ADDR (" + dead + ")"},
       }) {
    try {
      LoadRedis(EnvFromMap(env));
      ADD_FAILURE() << "no panic";
    } catch (const log::Panic& p) {
      std::string text = p.what();
      EXPECT_TRUE(text.starts_with("连接Redis不成功: " + setting + ", err:")) << text;
      EXPECT_NE(text.find("refused"), std::string::npos) << text;
      EXPECT_EQ(text.find("R3d1s-pw"), std::string::npos) << text;
    }
  }
}

}  // namespace
}  // namespace plindor::config
