// Two game databases (servers 1 and 2) with player_attr and a login database with the four
// account shards, installed as the shared handles for the code under test. One per test.
#pragma once

#include "plindor/config/db.hpp"
#include "plindor/platform/orm/db.hpp"
#include "plindor/schema/apply.hpp"
#include "plindor/schema/query/query.hpp"
#include "tests/support/services.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>

namespace testsupport {

class GameDatabases : public ::testing::Test {
 protected:
  void SetUp() override {
    auto g1 = plindor::orm::Open(game1_.dsn());
    auto g2 = plindor::orm::Open(game2_.dsn());
    auto login = plindor::orm::Open(login_.dsn());
    ASSERT_TRUE(g1 && g2 && login);
    for (const auto& h : {*g1, *g2})
      for (const std::string& ddl : plindor::schema::SchemaFor(plindor::query::kGame)) ASSERT_TRUE(plindor::orm::DB(h).Exec(ddl));
    for (const std::string& ddl : plindor::schema::SchemaFor(plindor::query::kLoginShards))
      ASSERT_TRUE(plindor::orm::DB(*login).Exec(ddl));
    plindor::config::Databases d;
    d.db = *g1;
    d.admin = *g1;
    d.login = *login;
    d.games[1] = *g1;
    d.games[2] = *g2;
    plindor::config::InstallDatabases(std::move(d));
  }
  void TearDown() override { plindor::config::InstallDatabases({}); }

  // Runs SQL in game database 1 or 2, or (0) in the login database.
  void Sql(int which, const std::string& sql) {
    plindor::orm::HandlePtr h = which == 0 ? plindor::config::LDB() : plindor::config::GDB(which);
    auto r = plindor::orm::DB(h).Exec(sql);
    ASSERT_TRUE(r) << r.error().message << "\n" << sql;
  }
  void AddPlayer(int which, std::int64_t playerid, std::int64_t accId, int line, const std::string& nick = "p",
                 const std::string& openId = "") {
    Sql(which, "INSERT INTO player_attr (playerid, accId, line, nickName, openId) VALUES (" + std::to_string(playerid) +
                   ", " + std::to_string(accId) + ", " + std::to_string(line) + ", '" + nick + "', '" + openId + "')");
  }

  // Player ids no other test of the process uses (the player cache lives as long as the process).
  static std::int64_t NewPlayerId() {
    static std::atomic<std::int64_t> next{
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch()).count()};
    return ++next;
  }

 private:
  TempDatabase game1_{"game1"}, game2_{"game2"}, login_{"login"};
};

}  // namespace testsupport
