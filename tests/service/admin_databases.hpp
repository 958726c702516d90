// A back-end database and a separate administrator database with every administrator table,
// installed as the shared handles for the services under test. One per test.
#pragma once

#include "plindor/config/db.hpp"
#include "plindor/schema/apply.hpp"
#include "plindor/schema/model/admin_role.hpp"
#include "plindor/schema/model/admin_role_menu.hpp"
#include "plindor/schema/model/admin_user.hpp"
#include "plindor/schema/query/query.hpp"
#include "plindor/service/core/user_password.hpp"
#include "tests/support/services.hpp"

#include <gtest/gtest.h>

#include <string>

namespace plindor::service {

class AdminDatabases : public ::testing::Test {
 protected:
  void SetUp() override {
    auto backend = orm::Open(backend_db_.dsn());
    auto admin = orm::Open(admin_db_.dsn());
    ASSERT_TRUE(backend && admin);
    for (const std::string& ddl : schema::SchemaFor(query::kBackend)) ASSERT_TRUE(orm::DB(*backend).Exec(ddl));
    for (const std::string& ddl : schema::SchemaFor(query::kAdmin)) ASSERT_TRUE(orm::DB(*admin).Exec(ddl));
    config::Databases d;
    d.db = *backend;
    d.admin = *admin;
    d.login = *backend;
    d.games[1] = *backend;
    config::InstallDatabases(std::move(d));
  }
  void TearDown() override { config::InstallDatabases({}); }

  // Runs SQL in one database; "{admin}" and "{db}" name the two.
  void Sql(std::string sql) {
    for (auto [from, to] : {std::pair<std::string, std::string>{"{admin}", admin_db_.name()}, {"{db}", backend_db_.name()}}) {
      for (std::size_t at; (at = sql.find(from)) != std::string::npos;) sql.replace(at, from.size(), "`" + to + "`");
    }
    std::string error;
    ASSERT_TRUE(testsupport::MysqlExec(sql, &error)) << error << "\n" << sql;
  }

  // A cheap digest (cost 4) for accounts the tests log in with.
  static std::string Digest(const std::string& password) { return *MakePasswordDigest(password, 4); }

  query::Query Admin() const { return query::Use(config::AdminDB()); }
  query::Query Backend() const { return query::Use(config::DB()); }

 private:
  testsupport::TempDatabase backend_db_{"svc_db"};
  testsupport::TempDatabase admin_db_{"svc_admin"};
};

}  // namespace plindor::service
