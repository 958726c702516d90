// The set-up tool on its own: the first administrator from the settings, made once, its password
// never printed, and able to log in to the real binary.
#include "plindor/platform/orm/handle.hpp"
#include "tests/server/admin_backend.hpp"
#include "tests/support/docker_double.hpp"

#include <filesystem>

namespace admintest {
namespace {

// The tool is looked up in the directory of the server binary: with PLINDOR_BIN at /b/plindor the
// result is /b/plindor-admin. Both programs must therefore be built into one directory.
std::string ToolPath() { return (std::filesystem::path(PLINDOR_BIN).parent_path() / "plindor-admin").string(); }

struct ToolRun {
  int status;
  std::string output;
};

// Runs `init` to its end with `folder` as the working directory, which is where each test puts the
// ".env" the tool completes its settings from. The clean environment leaves `env` and that file to
// decide the outcome, not the shell that started the tests. A run that yields no exit status
// within 60 seconds counts as -1, so a check for 0 fails on it.
ToolRun RunTool(const std::string& folder, std::map<std::string, std::string> env) {
  testsupport::ProcessOptions options;
  options.args = {"init"};
  options.clean_env = true;
  options.cwd = folder;
  options.env = std::move(env);
  testsupport::Process p(ToolPath(), options);
  auto status = p.Wait(60s);
  return {status.value_or(-1), p.Output()};
}

class AdminTool : public ::testing::Test {
 protected:
  // Creates the administrator tables without any account, the state in which the tool has a first
  // administrator to make. A failed statement ends the test before its body runs.
  void SetUp() override {
    for (const std::string& ddl : schema::SchemaFor(query::kAdmin)) {
      std::string sql = ddl;
      // The statements name only the table and no database is selected, so the database goes in
      // before the first backtick: `t` becomes `db`.`t`.
      sql.insert(sql.find('`'), "`" + admin_db.name() + "`.");
      std::string error;
      ASSERT_TRUE(testsupport::MysqlExec(sql, &error)) << error;
    }
  }
  // Test fixtures are built anew for each test, so no test sees an account that another one made.
  testsupport::TempDatabase admin_db{"tool_admin"};
  testsupport::TempDir dir;
};

TEST_F(AdminTool, CreatesTheFirstAdministratorOnce) {
  testsupport::WriteFile(dir / ".env", "ADMIN_MYSQL_DSN=" + admin_db.dsn() + "\nADMIN_SERVER_PORT=:8080\n");
  // The environment completes from ".env"; the password comes from the process here.
  auto made = RunTool(dir.path(), {{"ADMIN_INIT_USER", "chief"}, {"ADMIN_INIT_PASSWORD", "Very-Secret-9"}});
  EXPECT_EQ(made.status, 0) << made.output;
  EXPECT_NE(made.output.find("created the first administrator \"chief\""), std::string::npos) << made.output;
  // The port setting ":8080" has no host, so the printed address fills in 127.0.0.1.
  EXPECT_NE(made.output.find("http://127.0.0.1:8080/tarvok/"), std::string::npos) << made.output;
  EXPECT_EQ(made.output.find("Very-Secret-9"), std::string::npos) << made.output;

  // Finding an account is a success, not an error: the run exits with 0 and makes nothing, so the
  // set-up can be repeated.
  auto again = RunTool(dir.path(), {{"ADMIN_INIT_PASSWORD", "Other-1"}});
  EXPECT_EQ(again.status, 0);
  EXPECT_NE(again.output.find("administrators exist"), std::string::npos) << again.output;

  auto bad = RunTool(dir.path(), {{"ADMIN_MYSQL_DSN", "plindor:wrong@tcp(127.0.0.1:1)/none"}});
  EXPECT_NE(bad.status, 0);
  EXPECT_NE(bad.output.find("plindor-admin: ADMIN_MYSQL_DSN (127.0.0.1:1/none): "), std::string::npos) << bad.output;
  EXPECT_EQ(bad.output.find("wrong"), std::string::npos) << "the DSN's password is never shown: " << bad.output;
}

TEST_F(AdminTool, WithoutAPasswordItWritesAGeneratedOneToAnOwnerOnlyFile) {
  // PLINDOR_DATA is relative and counts from the tool's working directory. The test does not
  // create "data", so the tool has to.
  testsupport::WriteFile(dir / ".env", "ADMIN_MYSQL_DSN=" + admin_db.dsn() + "\nPLINDOR_DATA=data\n");
  auto made = RunTool(dir.path(), {});
  ASSERT_EQ(made.status, 0) << made.output;
  const std::string file = dir / "data/first-admin-password";
  EXPECT_NE(made.output.find("generated password in " + file), std::string::npos) << made.output;
  ASSERT_TRUE(std::filesystem::exists(file));
  // Equality, not a test for two bits: the mode must be exactly 0600, and one more bit for group
  // or others fails.
  EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  std::string password = testsupport::ReadFile(file);
  // The size must hold before the line break is cut off, as the remaining 20 characters serve for
  // the output search and the digest check.
  ASSERT_EQ(password.size(), 21u) << "20 characters and a line break";
  password.pop_back();
  EXPECT_EQ(made.output.find(password), std::string::npos) << made.output;
  auto h = orm::Open(admin_db.dsn());
  ASSERT_TRUE(h);
  auto row = query::Use(orm::DB(*h)).AdminUser().First();
  ASSERT_TRUE(row);
  // No ADMIN_INIT_USER was given, so this is the default name.
  EXPECT_EQ(row->UserName, "admin");
  EXPECT_TRUE(service::CheckPasswordDigest(password, row->PasswordDigest));

  // Once an account exists, nothing is generated and the file is left as it is.
  auto again = RunTool(dir.path(), {});
  EXPECT_NE(again.output.find("administrators exist"), std::string::npos) << again.output;
  // A rewritten file would no longer match the stored digest, and the only copy of the password
  // would be gone.
  EXPECT_EQ(testsupport::ReadFile(file), password + "\n");
}

TEST_F(AdminTool, RefusesAPasswordThatCouldNeverLogIn) {
  testsupport::WriteFile(dir / ".env", "ADMIN_MYSQL_DSN=" + admin_db.dsn() + "\n");
  // One character over the limit of 40.
  auto r = RunTool(dir.path(), {{"ADMIN_INIT_PASSWORD", std::string(41, 'x')}});
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.output.find("密码不能超过40个字符"), std::string::npos) << r.output;
  EXPECT_EQ(r.output.find(std::string(41, 'x')), std::string::npos);
}

class AdminToolLogin : public AdminBackend {};

TEST_F(AdminToolLogin, TheFirstAdministratorLogsIn) {
  // With accounts and roles gone, the login and the role checked below can only come from the
  // tool's run.
  AdminSql("DELETE FROM admin_users");
  AdminSql("DELETE FROM admin_role");
  testsupport::TempDir dir;
  Start();
  // Sharing the back end's settings makes the tool write to the database the server reads.
  testsupport::WriteFile(dir / ".env", testsupport::ReadFile(backend / ".env"));
  auto made = RunTool(dir.path(), {{"ADMIN_INIT_PASSWORD", "first-login-pw"}});
  ASSERT_EQ(made.status, 0) << made.output;
  auto login = Login("admin", "first-login-pw");
  ASSERT_EQ(Code(login), 0) << login;
  std::string token(login.at("data").at("token").as_string());
  auto me = Call("GET", "/api/user/me", {Auth(token)});
  EXPECT_EQ(Code(me), 0) << me;
  EXPECT_EQ(me.at("data").at("role_id"), 1);
}

// The settings as .env.example gives them: both handles on one database, set up as scripts/run
// does. Names read through DB must then find the administrator that the tool made through AdminDB.
TEST_F(AdminToolLogin, TheDefaultSetUpListsAConsoleTargetWithItsAdministratorAndState) {
  std::string example = testsupport::ReadFile(std::string(PLINDOR_SOURCE_DIR) + "/.env.example");
  // The leading line break keeps MYSQL_DSN from matching inside ADMIN_MYSQL_DSN. The value starts
  // after that break, the key and "=": for MYSQL_DSN, 9 + 2 = 11 characters past the match.
  auto database = [&](const std::string& key) {
    auto at = example.find("\n" + key + "=");
    EXPECT_NE(at, std::string::npos) << key;
    auto start = at + key.size() + 2;
    auto dsn = orm::ParseDsn(example.substr(start, example.find('\n', start) - start));
    return dsn ? dsn->database : std::string();
  };
  ASSERT_EQ(database("ADMIN_MYSQL_DSN"), database("MYSQL_DSN"));

  const std::string dsn = backend.Get("MYSQL_DSN");
  backend.Set("ADMIN_MYSQL_DSN", dsn);
  backend.Set("ADMIN_MODE", "debug");
  // Both keys answer with the same DSN and others with an empty text, so the tables of both
  // handles land in one database.
  auto env = [dsn](const std::string& key) { return key == "MYSQL_DSN" || key == "ADMIN_MYSQL_DSN" ? dsn : ""; };
  auto applied = schema::Apply(schema::Targets(env), [](const std::string&) {});
  ASSERT_TRUE(applied) << applied.error().message;
  testsupport::DockerDouble host;
  // Docker reports container names with a leading slash; the target created below names the same
  // container as "g1".
  host.SetContainers({{"/g1", "running"}});
  Start();
  testsupport::TempDir dir;
  testsupport::WriteFile(dir / ".env", testsupport::ReadFile(backend / ".env"));
  auto made = RunTool(dir.path(), {{"ADMIN_INIT_PASSWORD", "first-login-pw"}});
  ASSERT_EQ(made.status, 0) << made.output;
  auto login = Login("admin", "first-login-pw");
  ASSERT_EQ(Code(login), 0) << login;
  const std::string auth = Auth(std::string(login.at("data").at("token").as_string()));

  auto created = Call("POST", "/api/deploy/edit", {auth},
                      R"({"container_name":"g1","name":"one","server_type":"morva","docker_addr":")" + host.addr() +
                          R"("})");
  ASSERT_EQ(Code(created), 0) << created;
  auto first = Call("GET", "/api/deploy/list", {auth});
  ASSERT_EQ(first.at("data").at("list").as_array().size(), 1u) << first;
  const auto& row = first.at("data").at("list").at(0);
  EXPECT_EQ(row.at("adminName"), "admin(1)") << row;
  EXPECT_EQ(row.at("deploy_status"), 1);
  // The first answer's run_status is left unchecked. Only this later one must show 1, the state of
  // the container set to "running" above.
  auto second = Call("GET", "/api/deploy/list", {auth});
  EXPECT_EQ(second.at("data").at("list").at(0).at("run_status"), 1) << "refreshed from the engine: " << second;
}

}  // namespace
}  // namespace admintest
