// Start-up of the real binary with its connections: which failures end it and which only warn,
// and that no start-up line shows a password.
#include "tests/support/backend.hpp"
#include "tests/support/es_double.hpp"
#include "tests/support/gm_server.hpp"
#include "tests/support/process.hpp"
#include "tests/support/services.hpp"

#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>

namespace {

using namespace std::chrono_literals;
using testsupport::Process;
using testsupport::TempDatabase;

constexpr const char* kPassword = "plindor";  // the test user's; must never show in the output

std::string DsnWithPort(int port, const std::string& database) {
  return "plindor:" + std::string(kPassword) + "@tcp(127.0.0.1:" + std::to_string(port) + ")/" + database;
}

// A working folder with the dictionary and a ".env" holding every connection of a full start-up.
class StartupDir {
 public:
  StartupDir() {
    std::filesystem::create_directories(dir_ / "manifest/locales");
    std::filesystem::copy_file(std::string(PLINDOR_SOURCE_DIR) + "/manifest/locales/zh-cn.yaml",
                               dir_ / "manifest/locales/zh-cn.yaml");
    testsupport::WriteFile(dir_ / "json/item.json", "[]");
    std::string redis = "127.0.0.1:" + std::to_string(testsupport::kRedisPort);
    env_ = {{"JWT_SECRET", "test-secret"},
            {"MYSQL_DSN", db_.dsn()},
            {"MYSQL_MORVA_DSN", db_.dsn()},
            {"MYSQL_MORVA_SLAVE_DSN", db_.dsn()},
            {"MYSQL_LOGIN_DSN", db_.dsn()},
            {"MYSQL_LOGIN_SLAVE_DSN", db_.dsn()},
            {"ADMIN_MYSQL_DSN", db_.dsn()},
            {"LOG_REDIS_ADDR", redis},
            {"REDIS_ADDR", redis},
            {"NATS_URL", std::string(testsupport::kNatsUrl)},
            {"NATS_STREAM", testsupport::UniqueName("oplog")},
            {"NATS_GM_STREAM", testsupport::UniqueName("gm")},
            {"ETCD_URL", std::string(testsupport::kEtcdUrl)},
            {"JSON_PATH", dir_ / "json"},
            {"ADMIN_SERVER_PORT", "127.0.0.1:" + std::to_string(testsupport::FreePort())}};
  }
  ~StartupDir() { testsupport::DeleteStreams({env_["NATS_STREAM"], env_["NATS_GM_STREAM"]}); }
  void Set(const std::string& key, const std::string& value) { env_[key] = value; }
  std::unique_ptr<Process> Start() {
    std::string text;
    for (const auto& [k, v] : env_) text += k + "=" + v + "\n";
    testsupport::WriteFile(dir_ / ".env", text);
    testsupport::CreateAdminTables(env_["ADMIN_MYSQL_DSN"]);
    testsupport::ProcessOptions options;
    options.clean_env = true;
    options.cwd = dir_.path();
    return std::make_unique<Process>(PLINDOR_BIN, options);
  }
  const TempDatabase& db() const { return db_; }

 private:
  testsupport::TempDir dir_;
  TempDatabase db_{"startup"};
  std::map<std::string, std::string> env_;
};

TEST(ConnStartup, UnreachableDatabaseEndsWithMysqlLost) {
  int dead = testsupport::FreePort();
  for (std::string key : {"MYSQL_DSN", "MYSQL_MORVA2_DSN", "ADMIN_MYSQL_DSN"}) {
    StartupDir dir;
    dir.Set(key, DsnWithPort(dead, "gone"));
    if (key == "MYSQL_MORVA2_DSN") dir.Set("MYSQL_MORVA2_SLAVE_DSN", dir.db().dsn());
    auto p = dir.Start();
    EXPECT_EQ(p->Wait(30s), 1) << key;
    std::string out = p->Output();
    EXPECT_NE(out.find("mysql lost: " + key + " (127.0.0.1:" + std::to_string(dead) + "/gone): "), std::string::npos) << out;
    EXPECT_EQ(out.find(":" + std::string(kPassword) + "@"), std::string::npos) << out;
  }
}

// Seven settings may hold the same user: the line says which one has the wrong password.
TEST(ConnStartup, WrongDatabasePasswordNamesItsSetting) {
  StartupDir dir;
  const std::string wrong = "Wr0ng-Pa55word";
  dir.Set("MYSQL_LOGIN_DSN", "plindor:" + wrong + "@tcp(127.0.0.1:" + std::to_string(testsupport::kMysqlPort) + ")/" +
                                 dir.db().name());
  auto p = dir.Start();
  auto status = p->Wait(30s);
  ASSERT_TRUE(status.has_value());
  EXPECT_NE(*status, 0);
  std::string out = p->Output();
  EXPECT_NE(out.find("mysql lost: MYSQL_LOGIN_DSN (127.0.0.1:" + std::to_string(testsupport::kMysqlPort) + "/" +
                     dir.db().name() + "): Error 1045"),
            std::string::npos)
      << out;
  EXPECT_EQ(out.find(wrong), std::string::npos) << out;
}

TEST(ConnStartup, UnreachableReplicaNamesItsSetting) {
  int dead = testsupport::FreePort();
  StartupDir dir;
  dir.Set("MYSQL_MORVA_SLAVE_DSN", DsnWithPort(dead, "replica"));
  auto p = dir.Start();
  EXPECT_EQ(p->Wait(30s), 1);
  std::string out = p->Output();
  std::string line =
      "mysql dbresolver slaveString：MYSQL_MORVA_SLAVE_DSN (127.0.0.1:" + std::to_string(dead) + "/replica), err: ";
  EXPECT_NE(out.find(line), std::string::npos) << out;
  EXPECT_EQ(out.find(":" + std::string(kPassword) + "@"), std::string::npos) << out;
}

TEST(ConnStartup, EmptyReplicaDsnEndsStartUp) {
  StartupDir dir;
  dir.Set("MYSQL_LOGIN_SLAVE_DSN", "");
  auto p = dir.Start();
  EXPECT_EQ(p->Wait(30s), 1);
  EXPECT_NE(p->Output().find("mysql dbresolver slaveString：MYSQL_LOGIN_SLAVE_DSN (not set), err: "), std::string::npos)
      << p->Output();
}

// The URL is named without the credentials written into it.
TEST(ConnStartup, UnreachableNatsNamesItsUrl) {
  StartupDir dir;
  const std::string port = std::to_string(testsupport::FreePort());
  dir.Set("NATS_URL", "nats://oper:N4ts-Secret@127.0.0.1:" + port);
  auto p = dir.Start();
  auto status = p->Wait(60s);
  ASSERT_TRUE(status.has_value());
  EXPECT_NE(*status, 0);
  std::string out = p->Output();
  EXPECT_NE(out.find("nats connect err:"), std::string::npos) << out;
  EXPECT_NE(out.find("NATS_URL (nats://127.0.0.1:" + port + "), NATS_STREAM ("), std::string::npos) << out;
  EXPECT_EQ(out.find("N4ts-Secret"), std::string::npos) << out;
}

TEST(ConnStartup, UnreachableElasticsearchOnlyWarns) {
  StartupDir dir;
  std::string dead = "https://127.0.0.1:" + std::to_string(testsupport::FreePort());
  dir.Set("ELASTIC_ADDR", dead);
  auto p = dir.Start();
  // The object-store step comes after Elasticsearch: reaching it shows start-up went on.
  ASSERT_TRUE(p->WaitForOutput("没有配置cos，跳过初始化...", 30s)) << p->Output();
  std::string out = p->Output();
  EXPECT_NE(out.find("连接elastic[" + dead + "]不成功, getting response err:"), std::string::npos) << out;
  EXPECT_EQ(out.find(":" + std::string(kPassword) + "@"), std::string::npos) << out;
  ASSERT_TRUE(p->Running()) << out;
  p->Signal(SIGTERM);
  EXPECT_EQ(p->Wait(30s), 0) << p->Output();
}

TEST(ConnStartup, ElasticsearchWithItsOwnCaIsUsed) {
  testsupport::EsDouble es("elastic", "es-pass");
  StartupDir dir;
  dir.Set("ELASTIC_ADDR", es.url());
  dir.Set("ELASTIC_USERNAME", "elastic");
  dir.Set("ELASTIC_PASSWORD", "es-pass");
  dir.Set("ELASTIC_CA_FILE", es.ca_file());
  auto p = dir.Start();
  ASSERT_TRUE(p->WaitForOutput("没有配置cos，跳过初始化...", 30s)) << p->Output();
  std::string out = p->Output();
  EXPECT_EQ(out.find("elastic"), std::string::npos) << out;
  EXPECT_EQ(out.find("es-pass"), std::string::npos) << out;
  ASSERT_EQ(es.Requests().size(), 1u);
  EXPECT_EQ(es.Requests()[0].path, "/");
  p->Signal(SIGTERM);
  p->Wait(30s);
}

TEST(ConnStartup, UnreachableRedisPanics) {
  StartupDir dir;
  std::string dead = "127.0.0.1:" + std::to_string(testsupport::FreePort());
  dir.Set("REDIS4_ADDR", dead);  // behind a gap of two
  auto p = dir.Start();
  auto status = p->Wait(30s);
  ASSERT_TRUE(status.has_value());
  EXPECT_NE(*status, 0);
  EXPECT_NE(p->Output().find("连接Redis不成功: REDIS4_ADDR (" + dead + "), err:"), std::string::npos) << p->Output();
}

}  // namespace
