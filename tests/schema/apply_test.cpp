#include "plindor/schema/apply.hpp"

#include "plindor/platform/orm/orm.hpp"
#include "plindor/schema/query/query.hpp"
#include "tests/support/process.hpp"
#include "tests/support/services.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

namespace plindor::schema {
namespace {

config::EnvLookup Env(std::map<std::string, std::string> values) {
  return [values = std::move(values)](const std::string& key) {
    auto it = values.find(key);
    return it == values.end() ? std::string() : it->second;
  };
}

std::int64_t TablesIn(const std::string& database) {
  auto h = orm::Open(testsupport::MysqlDsn(""));
  if (!h) return -1;
  std::int64_t n = -1;
  (void)orm::DB(*h).Raw("SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_SCHEMA = ?", database).Scan(n);
  return n;
}

TEST(Targets, MergeKeysOfOneDatabaseAndScanNumberedGameDatabases) {
  using namespace query;
  auto dsn = [](const char* db) { return testsupport::MysqlDsn(db); };
  auto targets = Targets(Env({{"MYSQL_DSN", dsn("main")},
                              {"ADMIN_MYSQL_DSN", dsn("main")},
                              {"MYSQL_LOGIN_DSN", dsn("login")},
                              {"MYSQL_MORVA_DSN", dsn("g1")},
                              {"MYSQL_MORVA2_DSN", dsn("g2")},
                              {"MYSQL_MORVA6_DSN", dsn("g6")},    // 3, 4, 5 missing: still found
                              {"MYSQL_MORVA11_DSN", dsn("g11")}}));  // after 7, 8, 9, 10: not looked at
  ASSERT_EQ(targets.size(), 5u);
  EXPECT_EQ(targets[0].homes, unsigned(kBackend | kAdmin));
  EXPECT_EQ(targets[1].homes, unsigned(kLoginShards));
  EXPECT_EQ(targets[1].ddl.size(), 4u);  // the four account shards
  EXPECT_NE(targets[1].ddl[3].find("`user_account_4`"), std::string::npos);
  EXPECT_EQ(targets[4].key, "MYSQL_MORVA6_DSN");
  EXPECT_TRUE(Targets(Env({})).empty());
}

TEST(Apply, CreatesMissingDatabasesAndTheirTables) {
  testsupport::TempDatabase existing("sx");
  std::string fresh = testsupport::UniqueName("sf");
  auto targets = Targets(Env({{"MYSQL_DSN", existing.dsn()}, {"MYSQL_LOGIN_DSN", testsupport::MysqlDsn(fresh)}}));
  std::vector<std::string> said;
  auto r = Apply(targets, [&](const std::string& line) { said.push_back(line); });
  ASSERT_TRUE(r) << r.error().message;
  // Again: nothing changes, nothing fails.
  ASSERT_TRUE(Apply(targets, [](const std::string&) {}));
  EXPECT_EQ(TablesIn(existing.name()), static_cast<std::int64_t>(SchemaFor(query::kBackend).size()));
  EXPECT_EQ(TablesIn(fresh), 4);
  ASSERT_EQ(said.size(), 2u);
  EXPECT_EQ(said[0].find(testsupport::kMysqlPassword.data()), std::string::npos);
  testsupport::MysqlExec("DROP DATABASE IF EXISTS `" + fresh + "`");
}

TEST(Apply, AnUnreachableServerNamesTheKeyWithTheDsnMasked) {
  auto r = Apply(Targets(Env({{"MYSQL_DSN", "u:topsecret@tcp(127.0.0.1:1)/x"}})), [](const std::string&) {});
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().message.find("MYSQL_DSN"), std::string::npos);
  EXPECT_EQ(r.error().message.find("topsecret"), std::string::npos);
}

// The tool itself: settings from ".env", the environment winning over it.
TEST(SchemaTool, AppliesTheDotenvDatabases) {
  std::string tool = (std::filesystem::path(PLINDOR_BIN).parent_path() / "plindor-schema").string();
  if (!std::filesystem::exists(tool)) GTEST_SKIP() << "plindor-schema is not built";
  testsupport::TempDatabase from_env("se");
  std::string from_file = testsupport::UniqueName("sd");
  auto dir = std::filesystem::temp_directory_path() / testsupport::UniqueName("schema");
  std::filesystem::create_directories(dir);
  std::ofstream(dir / ".env") << "MYSQL_DSN=" << testsupport::MysqlDsn("not_this_one") << "\n"
                              << "ADMIN_MYSQL_DSN=" << testsupport::MysqlDsn(from_file) << "\n";
  testsupport::ProcessOptions opts;
  opts.args = {"apply"};
  opts.cwd = dir.string();
  opts.env = {{"MYSQL_DSN", from_env.dsn()}};
  opts.unset_env = {"MYSQL_LOGIN_DSN", "MYSQL_MORVA_DSN"};
  testsupport::Process p(tool, opts);
  auto status = p.Wait(std::chrono::seconds(60));
  ASSERT_TRUE(status);
  EXPECT_EQ(*status, 0) << p.Output();
  EXPECT_GT(TablesIn(from_env.name()), 0) << p.Output();
  EXPECT_EQ(TablesIn(from_file), 2);  // admin_role and admin_users
  EXPECT_EQ(TablesIn("not_this_one"), 0);
  testsupport::MysqlExec("DROP DATABASE IF EXISTS `" + from_file + "`");
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace plindor::schema
