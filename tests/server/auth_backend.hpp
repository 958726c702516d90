// The real binary with an administrator database of known accounts and roles, its checks put in
// front of stand-in handlers for a few routes, and helpers to make login tokens (each with its
// session) and send requests.
// One per test; not shared between threads.
#pragma once

#include "plindor/schema/apply.hpp"
#include "plindor/schema/model/admin_role.hpp"
#include "plindor/schema/model/admin_role_menu.hpp"
#include "plindor/schema/model/admin_user.hpp"
#include "plindor/schema/query/query.hpp"
#include "plindor/utility/token.hpp"
#include "tests/support/backend.hpp"
#include "tests/support/http_client.hpp"
#include "tests/support/session_token.hpp"

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <string>
#include <vector>

namespace authtest {

using namespace std::chrono_literals;

inline constexpr const char* kSecret = "test-secret";

// Accounts: id, role, user name, status. Role 2 holds permission 1, role 3 none.
enum Admin : std::int64_t { kRoot = 1, kGm = 2, kViewer = 3, kDisabled = 4, kBoss = 5, kDeleted = 6 };

inline std::int64_t Now() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

class AuthBackend : public ::testing::Test {
 protected:
  AuthBackend() {
    std::string db = "`" + admin_db_.name() + "`";
    std::vector<std::string> statements = plindor::schema::SchemaFor(plindor::query::kAdmin);
    // The statements name the table alone; the test user has no database selected.
    for (auto& ddl : statements) ddl.insert(ddl.find('`'), db + ".");
    statements.push_back(
        "INSERT INTO " + db + ".admin_role (id, name, `key`, permissions, sort, status) VALUES "
        "(1, 'super', 'super', '[]', 0, 0), (2, 'gm', 'gm', '[1]', 1, 1), (3, 'viewer', 'viewer', '[]', 2, 1)");
    statements.push_back(
        "INSERT INTO " + db + ".admin_users (id, role_id, user_name, status, deleted_at) VALUES "
        "(1, 1, 'root', 1, NULL), (2, 2, 'gm', 1, NULL), (3, 3, 'viewer', 1, NULL), (4, 2, 'off', 2, NULL), "
        "(5, 3, 'boss', 1, NULL), (6, 2, 'gone', 1, NOW(3))");
    for (const std::string& sql : statements) {
      std::string error;
      EXPECT_TRUE(testsupport::MysqlExec(sql, &error)) << error << "\n" << sql;
    }
    backend.Set("ADMIN_MYSQL_DSN", admin_db_.dsn());
    backend.Set("NATS_STREAM", stream);
    backend.UseTestSeams();
    backend.Set("PLINDOR_TEST_PROBE_ROUTES",
                "/api/user/login,/api/user/me,/api/dash/console,/api/gm/addMaterial,/api/gm/delete_player,"
                "/api/admin/userEdit,/api/admin/updatePassword,/api/migrate/userInfo,/api/peripherals/receiveCdk");
  }

  // A token of the administrator with a session of its own, as a login would make it.
  std::string TokenOf(std::int64_t id, std::int64_t issued = Now(), const std::string& key = kSecret) {
    if (!admin_handle_) {
      auto h = plindor::orm::Open(admin_db_.dsn());
      EXPECT_TRUE(h) << h.error().message;
      if (h) admin_handle_ = *h;
    }
    return testsupport::SessionToken(admin_handle_, id, issued, key);
  }

  void Start() {
    process = backend.Start();
    ASSERT_TRUE(backend.WaitServing()) << process->Output();
  }

  void TearDown() override {
    if (process) process->Stop();
  }

  std::optional<testsupport::HttpAnswer> Send(const std::string& method, const std::string& target,
                                              std::vector<std::string> headers = {}, const std::string& body = {}) {
    return testsupport::Request(backend.port(), method, target, headers, body);
  }
  // The body of the answer, or a text saying none came.
  std::string Body(const std::string& method, const std::string& target, std::vector<std::string> headers = {},
                   const std::string& body = {}) {
    auto a = Send(method, target, std::move(headers), body);
    if (!a) return "<no answer>";
    if (a->status != 200) return "<status " + std::to_string(a->status) + ">";
    return a->body;
  }

  void SetAdminDb(const std::string& sql_with_db_placeholder) {
    std::string sql = sql_with_db_placeholder;
    for (std::size_t at; (at = sql.find("{db}")) != std::string::npos;)
      sql.replace(at, 4, "`" + admin_db_.name() + "`");
    std::string error;
    ASSERT_TRUE(testsupport::MysqlExec(sql, &error)) << error;
  }

  const std::string& admin_db_name() const { return admin_db_.name(); }

  std::string stream = testsupport::UniqueName("oplog");
  testsupport::BackendDir backend;
  std::unique_ptr<testsupport::Process> process;

 private:
  testsupport::TempDatabase admin_db_{"admins"};
  plindor::orm::HandlePtr admin_handle_;
};

inline std::string Passed(std::int64_t admin, std::int64_t role, const std::string& body = "null") {
  return R"({"code":0,"data":{"admin_id":)" + std::to_string(admin) + R"(,"admin_role_id":)" + std::to_string(role) +
         R"(,"body":)" + body + R"(},"msg":"OK"})";
}

// The check's refusal whose text is also its error's.
inline std::string Refusal(int code, const std::string& text) {
  return R"({"code":)" + std::to_string(code) + R"(,"msg":")" + text + R"(","error":")" + text + R"("})";
}

}  // namespace authtest
