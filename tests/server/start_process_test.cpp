// End-to-end start-up and shutdown of the real binary in a temporary working folder, with its
// connections pointed at the local servers.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>

#include "plindor/platform/orm/db.hpp"
#include "plindor/platform/orm/handle.hpp"
#include "plindor/schema/apply.hpp"
#include "plindor/schema/query/query.hpp"
#include "tests/support/backend.hpp"
#include "tests/support/gm_server.hpp"
#include "tests/support/http_client.hpp"
#include "tests/support/process.hpp"
#include "tests/support/services.hpp"

// A named namespace keeps the using-directive below out of the files compiled after this one.
namespace start_process_test {
namespace {

using namespace testsupport;
using std::chrono::seconds;

// True once the back end has a handler for the signal (the SigCgt mask of /proc/<pid>/status).
// Until exec the child is a copy of this test, whose handlers say nothing.
bool Catches(int pid, int sig) {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec);
  if (ec || exe != std::filesystem::canonical(PLINDOR_BIN)) return false;
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.starts_with("SigCgt:")) return (std::stoull(line.substr(7), nullptr, 16) >> (sig - 1)) & 1;
  return false;
}

bool WaitUntilCatches(Process& p, int sig, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (!p.Running()) return false;
    if (Catches(p.pid(), sig)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

// A working folder with the dictionary, a design-data folder and the settings of a back end
// that uses databases, streams and a port of its own.
class World {
 public:
  World() {
    WriteFile(dir_ / "manifest/locales/zh-cn.yaml",
              ReadFile(std::string(PLINDOR_SOURCE_DIR) + "/manifest/locales/zh-cn.yaml"));
    WriteFile(dir_ / "json/item.json", R"([{"Uid":1,"Type":1,"Name":"金币"}])");
    WriteFile(dir_ / "json/bad/item.json", "[{\"Uid\":");
    vars_ = {
        {"JWT_SECRET", "test-only-secret"},
        {"MYSQL_DSN", main_.dsn()},
        {"MYSQL_MORVA_DSN", game_.dsn()},
        {"MYSQL_MORVA_SLAVE_DSN", game_.dsn()},
        {"MYSQL_LOGIN_DSN", login_.dsn()},
        {"MYSQL_LOGIN_SLAVE_DSN", login_.dsn()},
        {"ADMIN_MYSQL_DSN", admin_.dsn()},
        {"LOG_REDIS_ADDR", "127.0.0.1:" + std::to_string(kRedisPort)},
        {"REDIS_ADDR", "127.0.0.1:" + std::to_string(kRedisPort)},
        {"NATS_URL", std::string(kNatsUrl)},
        {"NATS_STREAM", UniqueName("fnd_stream")},
        {"NATS_GM_STREAM", UniqueName("fnd_gm")},
        {"ETCD_URL", std::string(kEtcdUrl)},
        {"ADMIN_SERVER_PORT", "127.0.0.1:" + std::to_string(FreePort())},
        {"JSON_PATH", dir_ / "json"},
        {"LOG_PATH", "logs/plindor.log"},
        {"LOG_ACCESS_PATH", "logs/access.log"},
        {"STORAGE_NOTICE", dir_ / "notice.json"},
        {"ADMIN_MODE", "debug"},
    };
  }

  ~World() { testsupport::DeleteStreams({vars_["NATS_STREAM"], vars_["NATS_GM_STREAM"]}); }

  std::map<std::string, std::string>& vars() { return vars_; }
  const TempDir& dir() const { return dir_; }
  const TempDatabase& admin() const { return admin_; }
  bool admin_tables = true;  // Run makes them first

  std::string DotenvText() const {
    std::string text = "# test settings\n";
    for (const auto& [k, v] : vars_) text += k + "=" + v + "\n";
    return text;
  }
  void WriteDotenv(const std::string& text) { WriteFile(dir_ / ".env", text); }

  std::unique_ptr<Process> Run(std::map<std::string, std::string> env = {}) {
    if (admin_tables) CreateAdminTables(admin_.dsn());
    ProcessOptions o;
    o.clean_env = true;
    o.env = std::move(env);
    o.cwd = dir_.path();
    return std::make_unique<Process>(PLINDOR_BIN, std::move(o));
  }

 private:
  TempDir dir_;
  TempDatabase main_{"fnd"}, game_{"fnd_game"}, login_{"fnd_login"}, admin_{"fnd_admin"};
  std::map<std::string, std::string> vars_;
};

TEST(StartProcess, StartUpFailuresEndTheProcessWithTheirMessage) {
  struct Case {
    const char* name;
    bool dotenv;            // write .env (else none)
    std::string drop;       // a variable left out of it
    std::string extra;      // lines appended to it
    bool dictionary;        // keep the dictionary
    bool env_has_all;       // every variable also in the process environment
    int status;             // -1: any non-zero status
    std::string want;
    std::string log_want;   // in the main log before the end
  } cases[] = {
      {"missing .env", false, "", "", true, true, -1, "本地环境加载失败open .env: No such file or directory", ""},
      {"malformed .env", true, "", "not a setting\n", true, false, -1, "本地环境加载失败.env:", ""},
      {"empty JWT_SECRET", true, "JWT_SECRET", "JWT_SECRET=\n", true, false, 1, "level=fatal msg=\"JWT_SECRET", ""},
      {"published JWT_SECRET", true, "JWT_SECRET", "JWT_SECRET=dev-only-change-me\n", true, false, 1,
       "level=fatal msg=\"JWT_SECRET", ""},
      {"missing dictionary", true, "", "", false, false, -1,
       "翻译文件加载失败open manifest/locales/zh-cn.yaml: No such file or directory", ""},
      // The design folder is JSON_PATH and JSON_VERSION joined: "v2" has no item.json.
      {"missing item.json", true, "", "JSON_VERSION=v2\n", true, false, 1,
       "/json/v2/item.json: No such file or directory", "当前加载的json配置路径为："},
      {"item.json no JSON", true, "", "JSON_VERSION=bad/..//bad\n", true, false, 1, "/json/bad/item.json: invalid JSON",
       "当前加载的json配置路径为："},
      // The open succeeds on a folder; the read tells why it is no file.
      {"item.json a folder", true, "", "JSON_VERSION=folder\n", true, false, 1,
       "/json/folder/item.json: Is a directory", "/json/folder"},
      // A store's folder cannot be made where a file stands.
      {"store folder blocked", true, "", "STORAGE_EMAILS=.env/emails.json\n", true, false, 1,
       "存储目录创建失败 STORAGE_EMAILS=.env/emails.json: mkdir .env: Not a directory", ""},
      // The last of repeated keys wins: a port without a colon is not an address.
      {"bare port number", true, "", "ADMIN_SERVER_PORT=8080\n", true, false, -1, "服务启动失败：", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    World w;
    if (!c.drop.empty()) w.vars().erase(c.drop);
    if (c.dotenv) w.WriteDotenv(w.DotenvText() + c.extra);
    if (!c.dictionary) std::filesystem::remove_all(w.dir() / "manifest");
    std::filesystem::create_directories(w.dir() / "json/folder/item.json");
    auto p = w.Run(c.env_has_all ? w.vars() : std::map<std::string, std::string>{});
    auto status = p->Wait(seconds(60));
    ASSERT_TRUE(status) << "still running:\n" << p->Output();
    if (c.status >= 0) EXPECT_EQ(*status, c.status) << p->Output();
    else EXPECT_NE(*status, 0) << p->Output();
    EXPECT_NE(p->Output().find(c.want), std::string::npos) << p->Output();
    if (!c.log_want.empty()) {
      std::string log = ReadFile(w.dir() / "logs/plindor.log");
      EXPECT_NE(log.find(c.log_want), std::string::npos) << log;
    }
    EXPECT_TRUE(p->Output().starts_with("当前运行环境为：linux, 加载的环境变量路径为：.env, 运行路径为：" +
                                         w.dir().path() + " \r\n"))
        << p->Output();
  }
}

// A database of a release before `plindor-schema apply` made a table that logins and tokens read.
TEST(StartProcess, AMissingAdministratorTableEndsStartUpNamingIt) {
  for (const char* table : {"admin_sessions", "admin_role", "admin_users"}) {
    SCOPED_TRACE(table);
    World w;
    w.WriteDotenv(w.DotenvText());
    CreateAdminTables(w.admin().dsn());
    auto h = plindor::orm::Open(w.admin().dsn());
    ASSERT_TRUE(h) << h.error().message;
    ASSERT_TRUE(plindor::orm::DB(*h).Exec(std::string("DROP TABLE ") + table));
    w.admin_tables = false;
    auto p = w.Run();
    auto status = p->Wait(seconds(60));
    ASSERT_TRUE(status) << "still running:\n" << p->Output();
    EXPECT_EQ(*status, 1) << p->Output();
    const std::string line = std::string("the administrator database lacks table ") + table +
                             ": run `plindor-schema apply` before starting this version";
    EXPECT_NE(p->Output().find(line), std::string::npos) << p->Output();
  }
}

// A short key starts, as deployments rely on it, but the log says which setting to change.
TEST(StartProcess, AKeyShorterThan32BytesStartsWithAWarningNamingIt) {
  for (const std::string key : {"test-only-secret", "0123456789abcdef0123456789abcdef"}) {
    SCOPED_TRACE(key);
    World w;
    w.vars()["JWT_SECRET"] = key;
    w.WriteDotenv(w.DotenvText());
    auto p = w.Run();
    ASSERT_TRUE(WaitUntilCatches(*p, SIGTERM, seconds(60))) << p->Output();
    p->Signal(SIGTERM);
    ASSERT_TRUE(p->Wait(seconds(30))) << p->Output();
    std::string log = ReadFile(w.dir() / "logs/plindor.log");
    EXPECT_EQ(log.find("JWT_SECRET 只有16字节") != std::string::npos, key.size() < 32) << log;
    EXPECT_EQ(log.find(key), std::string::npos) << "the key reached the log";
  }
}

// A release started before `plindor-schema apply` on a database of the one before it.
TEST(StartProcess, AColumnToWidenIsWarnedOnceNamingTheTool) {
  World w;
  w.WriteDotenv(w.DotenvText());
  auto h = plindor::orm::Open(w.vars()["MYSQL_DSN"]);
  ASSERT_TRUE(h) << h.error().message;
  plindor::orm::DB db(*h);
  for (const std::string& ddl : plindor::schema::SchemaFor(plindor::query::kBackend)) ASSERT_TRUE(db.Exec(ddl));
  ASSERT_TRUE(db.Exec("ALTER TABLE admin_logs MODIFY access_ip varchar(20) NOT NULL"));
  auto p = w.Run();
  ASSERT_TRUE(WaitUntilCatches(*p, SIGTERM, seconds(60))) << p->Output();
  p->Signal(SIGTERM);  // handled once start-up is done
  ASSERT_TRUE(p->Wait(seconds(30))) << p->Output();
  const std::string log = ReadFile(w.dir() / "logs/plindor.log");
  const std::string line = "column admin_logs.access_ip is varchar(20) where this version declares varchar(64): a "
                           "longer value fails its write until `plindor-schema apply` has widened it";
  const auto first = log.find(line);
  ASSERT_NE(first, std::string::npos) << log;
  EXPECT_EQ(log.find(line, first + 1), std::string::npos) << "warned twice:\n" << log;
  EXPECT_NE(log.rfind("WARN", first), std::string::npos) << log;
  EXPECT_EQ(log.find("where this version declares", first + line.size()), std::string::npos)
      << "another column named:\n" << log;
}

TEST(StartProcess, SigtermAndSigintEndWithZeroOtherSignalsAreNotHandled) {
  struct Case {
    int sig;
    int status;
    const char* line;  // nullptr: no shutdown lines at all
    int pings;         // answered before the signal: a back end that served nobody else
  } cases[] = {
      {SIGTERM, 0, "收到中断信号: terminated", 0},
      {SIGTERM, 0, "收到中断信号: terminated", 3},
      {SIGINT, 0, "收到中断信号: interrupt", 1},
      {SIGHUP, 128 + SIGHUP, nullptr, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.sig << " after " << c.pings << " pings");
    World w;
    w.WriteDotenv(w.DotenvText());
    auto p = w.Run();
    ASSERT_TRUE(WaitUntilCatches(*p, SIGTERM, seconds(60))) << p->Output();
    const std::string& address = w.vars()["ADMIN_SERVER_PORT"];
    int port = std::stoi(address.substr(address.rfind(':') + 1));
    for (int i = 0; i < c.pings; ++i) {
      std::optional<HttpAnswer> pong;
      // The signal handler comes before the listener: the first ping retries until it answers.
      for (auto deadline = std::chrono::steady_clock::now() + seconds(30);
           !pong && std::chrono::steady_clock::now() < deadline;) {
        pong = Request(port, "GET", "/api/ping");
        if (!pong) std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
      ASSERT_TRUE(pong) << p->Output();
      EXPECT_EQ(pong->status, 200);
    }
    p->Signal(c.sig);
    auto status = p->Wait(seconds(30));
    ASSERT_TRUE(status) << p->Output();
    EXPECT_EQ(*status, c.status) << p->Output();
    std::string log = ReadFile(w.dir() / "logs/plindor.log");
    if (!c.line) {
      EXPECT_EQ(log.find("收到中断信号"), std::string::npos) << log;
      EXPECT_EQ(log.find("已退出"), std::string::npos) << log;
      EXPECT_FALSE(std::filesystem::exists(w.dir() / "notice.json"));
      continue;
    }
    // The notice map (empty: nothing was added) is saved on the way out.
    EXPECT_EQ(ReadFile(w.dir() / "notice.json"), "{}");
    auto got = log.find(c.line);
    ASSERT_NE(got, std::string::npos) << log;
    EXPECT_NE(log.find("已退出", got), std::string::npos) << log;
    // Standard output carries the same lines.
    EXPECT_NE(p->Output().find(c.line), std::string::npos);
  }
}

TEST(StartProcess, AFailedNoticeSaveIsWarnedAndTheShutdownGoesOn) {
  World w;
  std::filesystem::create_directory(w.dir() / "notice.json");  // a folder where the file belongs
  w.WriteDotenv(w.DotenvText());
  auto p = w.Run();
  ASSERT_TRUE(WaitUntilCatches(*p, SIGTERM, seconds(60))) << p->Output();
  p->Signal(SIGTERM);
  ASSERT_EQ(p->Wait(seconds(30)), 0) << p->Output();
  std::string log = ReadFile(w.dir() / "logs/plindor.log");
  auto failed = log.find("SaveToBak err: open " + (w.dir() / "notice.json") + ": Is a directory");
  ASSERT_NE(failed, std::string::npos) << log;
  EXPECT_NE(log.find("已退出", failed), std::string::npos) << log;
}

TEST(StartProcess, TheEnvironmentWinsOverDotenvAndAnEmptyValueCountsAsUnset) {
  World w;
  w.vars()["LOG_PATH"] = "logs/from-file.log";
  w.vars()["LOG_LEVEL"] = "bogus";
  w.WriteDotenv(w.DotenvText());
  auto p = w.Run({{"LOG_PATH", "logs/from-env.log"}, {"LOG_LEVEL", ""}});
  ASSERT_TRUE(WaitUntilCatches(*p, SIGTERM, seconds(60))) << p->Output();
  p->Signal(SIGTERM);
  ASSERT_EQ(p->Wait(seconds(30)), 0) << p->Output();
  EXPECT_FALSE(std::filesystem::exists(w.dir() / "logs/from-file.log"));
  std::string log = ReadFile(w.dir() / "logs/from-env.log");
  EXPECT_NE(log.find("LOG_LEVEL=\"bogus\""), std::string::npos) << log;
  EXPECT_NE(log.find("已退出"), std::string::npos) << log;
}

// The back end makes its two streams at start; the test's folder deletes them when it goes.
TEST(StartProcess, ATestBackEndLeavesNoStreamBehind) {
  testsupport::JetStreamAdmin admin;
  std::string oplog, gm;
  {
    testsupport::BackendDir backend;
    oplog = backend.Get("NATS_STREAM");
    gm = backend.Get("NATS_GM_STREAM");
    auto p = backend.Start();
    ASSERT_TRUE(backend.WaitServing()) << p->Output();
    EXPECT_TRUE(admin.MessageCount(oplog).has_value());
    EXPECT_TRUE(admin.MessageCount(gm).has_value());
    p->Stop();
  }
  EXPECT_FALSE(admin.MessageCount(oplog).has_value());
  EXPECT_FALSE(admin.MessageCount(gm).has_value());
}

}  // namespace
}  // namespace start_process_test
