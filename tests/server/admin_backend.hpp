// The real binary over a back-end database and a separate administrator database with known
// roles, accounts (cheap digests) and menu rows, and helpers to log in and send requests.
// One per test; not shared between threads.
#pragma once

#include "plindor/platform/orm/db.hpp"
#include "plindor/schema/apply.hpp"
#include "plindor/schema/model/admin_role.hpp"
#include "plindor/schema/model/admin_role_menu.hpp"
#include "plindor/schema/model/admin_user.hpp"
#include "plindor/schema/query/query.hpp"
#include "plindor/service/core/user_password.hpp"
#include "tests/support/backend.hpp"
#include "tests/support/http_client.hpp"

#include <boost/json/parse.hpp>
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <string>
#include <vector>

namespace admintest {

using namespace std::chrono_literals;
using namespace plindor;

// Roles: 1 super; 2 ops, who may ban players and open page 11; 3 viewer, with no permission.
// Accounts: id = role, user name and password "<name>-pw".
class AdminBackend : public ::testing::Test {
 protected:
  // Prepares the databases and the configuration but starts nothing, so a test can still change
  // settings or tables before it calls Start.
  AdminBackend() {
    Exec(backend_db_, schema::SchemaFor(query::kBackend));
    Exec(admin_db_, schema::SchemaFor(query::kAdmin));
    Exec(admin_db_, {"INSERT INTO admin_role (id, name, `key`, permissions, sort, status) VALUES "
                     "(1, 'super', 'super', '[]', 0, 1), (2, 'ops', 'ops', '[2]', 1, 1), "
                     "(3, 'viewer', 'viewer', '[]', 2, 1)",
                     "INSERT INTO admin_users (id, role_id, user_name, nickname, password_digest, status, created_at, "
                     "updated_at) VALUES " +
                         Account(1, "admin") + "," + Account(2, "ops") + "," + Account(3, "viewer")});
    // Rows 1 and 2 are the roots, 11 and 12 the children of 1. Ops is given page 11 without its
    // parent, and role 1 has no page rows at all. The name of row 2 holds a placeholder that the
    // menu route fills with the caller's token.
    Exec(backend_db_,
         {"INSERT INTO admin_menu (id, path, name, component, title, sort, parent_id, disable, is_super, local_show) "
          "VALUES (1, '/players', 'Players', 'Layout', 'players', 1, 0, 0, 0, 0), "
          "(11, 'bans', 'Bans', 'players/bans', 'bans', 2, 1, 0, 0, 0), "
          "(12, 'list', 'List', 'players/list', 'list', 1, 1, 0, 0, 0), "
          "(2, '/logs', 'https://logs.example/?t={access-token}', 'Layout', 'logs', 2, 0, 0, 0, 0)",
          "INSERT INTO admin_role_menu (role_id, page_id) VALUES (2, 11)"});
    backend.Set("MYSQL_DSN", backend_db_.dsn());
    backend.Set("ADMIN_MYSQL_DSN", admin_db_.dsn());
  }

  // Returns once the server answers, so the next request finds it listening. It may be called
  // again after process->Stop() to run with changed settings.
  void Start() {
    process = backend.Start();
    ASSERT_TRUE(backend.WaitServing()) << process->Output();
  }

  // `process` is null when the test never got as far as Start. A fixture that overrides this must
  // still call it, so that the server stops before its databases are destroyed.
  void TearDown() override {
    if (process) process->Stop();
  }

  // The answer's JSON, or null when none came with status 200.
  boost::json::value Call(const std::string& method, const std::string& target, std::vector<std::string> headers = {},
                          const std::string& json = {}) {
    if (!json.empty()) headers.push_back("Content-Type: application/json");
    auto a = testsupport::Request(backend.port(), method, target, headers, json);
    if (!a || a->status != 200) return nullptr;
    boost::system::error_code ec;
    auto v = boost::json::parse(a->body, ec);
    // A body that isn't JSON comes back as a JSON string with the raw text, so a failed comparison
    // prints what the server sent.
    return ec ? boost::json::value(a->body) : v;
  }

  boost::json::value Login(const std::string& user, const std::string& password, const std::string& from = {}) {
    std::vector<std::string> headers;
    // Stands in for a client at another address, which the failure counter tells apart; without it
    // the login counts against the loopback address.
    if (!from.empty()) headers.push_back("X-Forwarded-For: " + from);
    // The values are pasted in unescaped, so they must not contain quotes or backslashes.
    return Call("POST", "/api/user/login", headers,
                R"({"user_name":")" + user + R"(","password":")" + password + R"("})");
  }

  // The token of a successful login.
  std::string TokenOf(const std::string& user) {
    // Works while the account has its seeded password; after a change or a reset, use Login with
    // the new one.
    auto a = Login(user, user + "-pw");
    EXPECT_EQ(a.at("code").as_int64(), 0) << a;
    return std::string(a.at("data").at("token").as_string());
  }
  static std::string Auth(const std::string& token) { return "authorization: " + token; }

  // Runs statements in the administrator ("admin") or back-end ("db") database.
  void AdminSql(const std::string& sql) { Exec(admin_db_, {sql}); }
  void BackendSql(const std::string& sql) { Exec(backend_db_, {sql}); }

  // Holds the settings and the port, so both outlive a restart of the process.
  testsupport::BackendDir backend;
  std::unique_ptr<testsupport::Process> process;

 private:
  // One row of the INSERT, with the id used as role_id too: Account(2, "ops") gives (2, 2, 'ops',
  // 'ops', '<digest>', 1, NOW(3), NOW(3)).
  static std::string Account(int id, const std::string& name) {
    return "(" + std::to_string(id) + ", " + std::to_string(id) + ", '" + name + "', '" + name + "', '" +
           *service::MakePasswordDigest(name + "-pw", 4) + "', 1, NOW(3), NOW(3))";
  }
  static void Exec(const testsupport::TempDatabase& db, const std::vector<std::string>& statements) {
    auto h = orm::Open(db.dsn());
    ASSERT_TRUE(h) << h.error().message;
    // Statements run in order and the first failure ends the loop; those before it are not rolled
    // back here.
    for (const std::string& sql : statements) {
      auto r = orm::DB(*h).Exec(sql);
      ASSERT_TRUE(r) << r.error().message << "\n" << sql;
    }
  }

  testsupport::TempDatabase backend_db_{"e2e_db"};
  testsupport::TempDatabase admin_db_{"e2e_admin"};
};

inline std::string Msg(const boost::json::value& v) {
  // A null or odd answer gives this text instead of an exception, so the failed check shows it.
  if (!v.is_object() || !v.as_object().contains("msg")) return "<no envelope>";
  return std::string(v.at("msg").as_string());
}
inline std::int64_t Code(const boost::json::value& v) {
  // -1 stands for an answer without a code, so a lost answer can't pass for success, which is 0.
  return v.is_object() && v.as_object().contains("code") ? v.at("code").as_int64() : -1;
}

}  // namespace admintest
