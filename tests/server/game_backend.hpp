// The real binary of AdminBackend with game databases (servers 1 to n) and a login database,
// each holding its tables, and helpers to fill them. One per test; not shared between threads.
#pragma once

#include "admin_backend.hpp"

#include <memory>

namespace admintest {

class GameBackend : public AdminBackend {
 protected:
  explicit GameBackend(int game_servers = 1) {
    login_db_ = Create(login_, query::kLoginShards);
    backend.Set("MYSQL_LOGIN_DSN", login_.dsn());
    backend.Set("MYSQL_LOGIN_SLAVE_DSN", login_.dsn());
    for (int n = 1; n <= game_servers; ++n) {
      auto& db = games_.emplace_back(std::make_unique<testsupport::TempDatabase>("game"));
      game_dbs_.push_back(Create(*db, query::kGame));
      std::string key = n == 1 ? "MYSQL_MORVA" : "MYSQL_MORVA" + std::to_string(n);
      backend.Set(key + "_DSN", db->dsn());
      backend.Set(key + "_SLAVE_DSN", db->dsn());
    }
  }

  void GameSql(int server, const std::string& sql) {
    ASSERT_TRUE(orm::DB(game_dbs_.at(server - 1)).Exec(sql)) << sql;
  }
  void LoginSql(const std::string& sql) { ASSERT_TRUE(orm::DB(login_db_).Exec(sql)) << sql; }

 private:
  static orm::HandlePtr Create(const testsupport::TempDatabase& db, unsigned home) {
    auto h = orm::Open(db.dsn());
    EXPECT_TRUE(h) << h.error().message;
    if (!h) return nullptr;
    for (const std::string& ddl : schema::SchemaFor(home)) EXPECT_TRUE(orm::DB(*h).Exec(ddl)) << ddl;
    return *h;
  }

  testsupport::TempDatabase login_{"login"};
  std::vector<std::unique_ptr<testsupport::TempDatabase>> games_;
  orm::HandlePtr login_db_;
  std::vector<orm::HandlePtr> game_dbs_;
};

}  // namespace admintest
