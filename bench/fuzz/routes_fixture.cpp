#include "routes_fixture.hpp"

#include "engine_fixture.hpp"

#include "plindor/api/core/user.hpp"
#include "plindor/config/db.hpp"
#include "plindor/config/env.hpp"
#include "plindor/config/init.hpp"
#include "plindor/gmdata/gmdata.hpp"
#include "plindor/middleware/client_key.hpp"
#include "plindor/middleware/refusal_hook.hpp"
#include "plindor/platform/http/engine.hpp"
#include "plindor/platform/log/log.hpp"
#include "plindor/platform/redis/client.hpp"
#include "plindor/schema/apply.hpp"
#include "plindor/schema/query/query.hpp"
#include "plindor/server/engine.hpp"
#include "plindor/server/store_folders.hpp"
#include "plindor/service/core/admin_sessions.hpp"
#include "plindor/service/core/user_password.hpp"
#include "plindor/utility/token.hpp"

#include <mysql.h>
#include <nats/nats.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <fmt/format.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <stdexcept>
#include <vector>

namespace fuzz {

namespace {

namespace fs = std::filesystem;
namespace http = plindor::http;

constexpr const char* kMysqlHost = "127.0.0.1";
constexpr unsigned kMysqlPort = 33061;
constexpr const char* kMysqlUser = "plindor";
constexpr const char* kMysqlPassword = "plindor";
constexpr const char* kNatsUrl = "nats://127.0.0.1:42221";
constexpr const char* kRedisAddr = "127.0.0.1:63791";
constexpr const char* kDatabasePrefix = "plindor_fuzz_";
constexpr const char* kMachineToken = "fuzz-machine-token-0123456789abcdef";

void CleanUp();

// Ends the process as libFuzzer reports it, once what this run made is gone.
[[noreturn]] void Abort() {
  CleanUp();
  std::abort();
}

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "fuzz: %s\n", what.c_str());
  Abort();
}

// One statement as the test user, no database selected; the error text, empty when it ran.
std::string Mysql(const std::string& sql, std::vector<std::string>* first_column = nullptr) {
  MYSQL* conn = mysql_init(nullptr);
  std::string error;
  if (!mysql_real_connect(conn, kMysqlHost, kMysqlUser, kMysqlPassword, nullptr, kMysqlPort, nullptr, 0) ||
      mysql_query(conn, sql.c_str()) != 0) {
    error = mysql_error(conn);
    if (error.empty()) error = "no connection";
  } else if (MYSQL_RES* result = mysql_store_result(conn)) {
    while (MYSQL_ROW row = mysql_fetch_row(result))
      if (first_column && row[0]) first_column->push_back(row[0]);
    mysql_free_result(result);
  }
  mysql_close(conn);
  return error;
}

// A name of this run's own: the servers may be shared with runs in other containers or on other
// machines, whose process ids say nothing here.
std::string RunId() {
  std::random_device random;
  return fmt::format("{:08x}{:08x}", random(), random());
}

// Marks a Redis database as taken by one run: its value is the run's id.
constexpr const char* kRedisClaim = "plindor_fuzz:claim";
constexpr unsigned kRedisDatabases = 64;  // what scripts/services gives its server

// A Redis database number set by `name` (PLINDOR_FUZZ_REDIS_DB, PLINDOR_FUZZ_LOG_REDIS_DB), or
// empty when unset.
std::string RedisDbSetting(const char* name) {
  const char* set = std::getenv(name);
  std::string value = set ? set : "";
  if (!value.empty() && (value.size() > 6 || value.find_first_not_of("0123456789") != std::string::npos))
    Fail(std::string(name) + "=" + value + ": not a Redis database number");
  return value;
}

// A database that was empty, now claimed for this run: from the highest number down, the first
// that holds no key takes the claim, unless another run's claim came first. The claim makes it
// non-empty, so a run started meanwhile passes it by.
std::string ClaimFreeRedisDb(const std::string& run) {
  if (auto up = plindor::redis::Client({.addr = kRedisAddr}).Do({"PING"}); !up)
    Fail(std::string("Redis at ") + kRedisAddr + ": " + up.error().message);
  std::string last_error = "every database holds keys";
  for (unsigned db = kRedisDatabases; db-- > 1;) {
    plindor::redis::Client client({.addr = kRedisAddr, .db = db});
    auto size = client.Do({"DBSIZE"});
    if (!size) {
      last_error = size.error().message;  // a server with fewer databases refuses the number
      continue;
    }
    if (size->integer != 0) continue;
    auto claimed = client.Do({"SET", kRedisClaim, run, "NX"});
    if (claimed && claimed->type == plindor::redis::Reply::Type::Status) return std::to_string(db);
  }
  Fail(std::string("no empty Redis database on ") + kRedisAddr + " (" + last_error +
       "); set PLINDOR_FUZZ_REDIS_DB and PLINDOR_FUZZ_LOG_REDIS_DB");
}

void DeleteStreams(const std::vector<std::string>& names) {
  natsConnection* conn = nullptr;
  jsCtx* js = nullptr;
  if (natsConnection_ConnectTo(&conn, kNatsUrl) != NATS_OK || natsConnection_JetStream(&js, conn, nullptr) != NATS_OK) {
    natsConnection_Destroy(conn);
    return;
  }
  for (const std::string& name : names) js_DeleteStream(js, name.c_str(), nullptr, nullptr);
  jsCtx_Destroy(js);
  natsConnection_Destroy(conn);
}

// Empties the run's own Redis databases, which the routes it drove wrote to: one it claimed only
// while no other run's claim stands there; one set by the operator as it is.
void FlushRedis(const std::vector<std::string>& dbs, const std::string& run, bool claimed) {
  for (const std::string& db : dbs) {
    plindor::redis::Client client({.addr = kRedisAddr, .db = plindor::redis::ParseDb(db)});
    if (claimed) {
      auto owner = client.Do({"GET", kRedisClaim});
      if (!owner || (owner->type != plindor::redis::Reply::Type::Nil && owner->str != run)) continue;
    }
    (void)client.Do({"FLUSHDB"});
  }
}

struct Backend {
  Backend() {
    const std::string run = RunId();
    database = kDatabasePrefix + run;
    streams = {"plindor_fuzz_oplog_" + run, "plindor_fuzz_gm_" + run};
    redis_dbs = {RedisDbSetting("PLINDOR_FUZZ_REDIS_DB"), RedisDbSetting("PLINDOR_FUZZ_LOG_REDIS_DB")};
    claimed_redis = redis_dbs[0].empty() && redis_dbs[1].empty();
    if (claimed_redis != (redis_dbs[0].empty() || redis_dbs[1].empty()))
      Fail("PLINDOR_FUZZ_REDIS_DB and PLINDOR_FUZZ_LOG_REDIS_DB: set both or neither");
    run_id = run;
    folder = (fs::temp_directory_path() / ("plindor-routes-fuzz-" + run)).string();
    // A run killed before its exit (a sanitizer's finding, a signal) leaves these: named here, so
    // that they can be dropped by name.
    const std::string named_dbs = claimed_redis ? "chosen free (below)" : redis_dbs[0] + " " + redis_dbs[1];
    std::fprintf(stderr, "fuzz: run %s: database %s, streams %s %s, Redis databases %s, folder %s\n", run.c_str(),
                 database.c_str(), streams[0].c_str(), streams[1].c_str(), named_dbs.c_str(), folder.c_str());
    if (std::string e = Mysql("SELECT 1"); !e.empty())
      Fail("routes_fuzz needs the local servers (PLINDOR_DATA=... scripts/services start): MariaDB: " + e);
    // Not through Instance(): start-up may end the process before it returns. Each is removed only
    // once this run has made it.
    self = this;
    std::atexit(CleanUp);
    if (std::string e = Mysql("CREATE DATABASE `" + database + "` CHARACTER SET utf8mb4"); !e.empty()) Fail(e);
    made_database = true;
    if (claimed_redis) {
      made_redis = true;
      for (std::string& db : redis_dbs) db = ClaimFreeRedisDb(run);
      std::fprintf(stderr, "fuzz: run %s: Redis databases %s %s, claimed (key %s)\n", run.c_str(), redis_dbs[0].c_str(),
                   redis_dbs[1].c_str(), kRedisClaim);
    }
    MakeFolder();
    // The back end reads its files from its working folder; libFuzzer's paths are absolute
    // (bench/fuzz/run).
    if (chdir(folder.c_str()) != 0) Fail("no working folder");
    // Every statement goes to standard output: libFuzzer reports on standard error.
    std::fflush(stdout);
    if (int null = open("/dev/null", O_WRONLY | O_CLOEXEC); null >= 0) {
      dup2(null, STDOUT_FILENO);
      close(null);
    }
    // The streams come with the back end's start; from here on they may be this run's.
    made_streams = true;
    plindor::config::Init(".env");
    // The main log at error level to a file of its own (CheckBackendLog), without the echo.
    plindor::log::SetupMain(plindor::log::Level::Error,
                            {.file = {.path = folder + "/main.log", .compress = false}, .echo_fd = -1});
    // The administrators' records go through the spool, as the served binary opens it.
    plindor::server::OpenRecordSpool();
    MakeTables();
    MakeAccounts();
    if (auto loaded = plindor::gmdata::LoadMorvaJson(plindor::gmdata::DesignFolder(
            plindor::config::Getenv("JSON_PATH"), plindor::config::Getenv("JSON_VERSION")));
        !loaded)
      Fail(loaded.error().message);
    MakeTokens();
    auto trusted = http::TrustedProxies::Parse(plindor::config::Getenv("ADMIN_TRUSTED_PROXIES"));
    if (!trusted) Fail(trusted.error().message);
    // As the served binary builds it (server::ServeHttp), with fewer threads.
    engine = plindor::server::NewEngine(
        {.io_threads = 2,
         .workers = 4,
         .cheap_workers = 1,
         .client_key = plindor::middleware::ClientKeyOf,
         .ranked_lane = plindor::api::LoginLane,
         .trusted_proxies = *trusted,
         .on_refusal = plindor::middleware::RefusalHook(plindor::middleware::OperationRecordSink())});
    if (!engine->Listen("127.0.0.1:0")) Fail("the back end could not listen");
    engine->Start();
  }

  void MakeFolder() {
    std::error_code ec;
    if (!fs::create_directory(folder, ec)) Fail("no temporary folder " + folder + ": " + ec.message());
    made_folder = true;
    fs::create_directories(folder + "/manifest/locales");
    fs::copy_file(std::string(PLINDOR_SOURCE_DIR) + "/manifest/locales/zh-cn.yaml", folder + "/manifest/locales/zh-cn.yaml");
    fs::create_directories(folder + "/json");
    std::ofstream(folder + "/json/item.json") << "[]";
    // The console's files, served from the working folder.
    fs::create_directory_symlink(std::string(PLINDOR_SOURCE_DIR) + "/resource", folder + "/resource");
    // A restart the tools route may start does nothing.
    std::ofstream(folder + "/restart.sh") << "#!/bin/sh\nexit 0\n";
    fs::permissions(folder + "/restart.sh", fs::perms::owner_all);
    const std::string dsn = std::string(kMysqlUser) + ":" + kMysqlPassword + "@tcp(" + kMysqlHost + ":" +
                            std::to_string(kMysqlPort) + ")/" + database + "?charset=utf8mb4&parseTime=True&loc=Local";
    const std::map<std::string, std::string> env = {
        {"JWT_SECRET", "fuzz-secret-0123456789abcdef0123456789abcdef"},
        {"MYSQL_DSN", dsn},
        {"MYSQL_MORVA_DSN", dsn},
        {"MYSQL_MORVA_SLAVE_DSN", dsn},
        {"MYSQL_LOGIN_DSN", dsn},
        {"MYSQL_LOGIN_SLAVE_DSN", dsn},
        {"ADMIN_MYSQL_DSN", dsn},
        {"LOG_REDIS_ADDR", kRedisAddr},
        {"LOG_REDIS_DB", redis_dbs[1]},
        {"REDIS_ADDR", kRedisAddr},
        {"REDIS_DB", redis_dbs[0]},
        {"NATS_URL", kNatsUrl},
        {"NATS_STREAM", streams[0]},
        {"NATS_GM_STREAM", streams[1]},
        {"ADMIN_RECORD_SPOOL", folder + "/admin_records.spool"},
        {"ETCD_URL", "http://127.0.0.1:23791"},
        {"JSON_PATH", folder + "/json"},
        {"LOG_PATH", folder + "/logs/plindor.log"},
        {"LOG_ACCESS_PATH", folder + "/logs/access.log"},
        {"LOG_LEVEL", "warn"},
        {"RELEASE_GM_API_TOKEN", kMachineToken},
        {"BIN_PATH", folder},
        {"DATE_COMMAND", "true"},
    };
    std::ofstream out(folder + "/.env");
    for (const auto& [key, value] : env) out << key << "=" << value << "\n";
  }

  void MakeTables() {
    auto targets = plindor::schema::Targets([](const std::string& key) { return plindor::config::Getenv(key.c_str()); });
    if (auto r = plindor::schema::Apply(targets, [](const std::string&) {}); !r) Fail(r.error().message);
    // Each account's password is its name with "-pw" (a cheap digest), so that a login can succeed.
    auto digest = plindor::service::MakePasswordDigest("gm-pw", 4);
    if (!digest) Fail(digest.error().message);
    gm_digest = *digest;
  }

  // The roles and accounts as they began: the inputs may edit, disable or delete them.
  void MakeAccounts() {
    const std::string db = "`" + database + "`";
    for (const std::string& sql : {
             "REPLACE INTO " + db + ".admin_role (id, name, `key`, permissions, sort, status) VALUES "
             "(1, 'super', 'super', '[]', 0, 0), (2, 'gm', 'gm', '[1]', 1, 1), (3, 'viewer', 'viewer', '[]', 2, 1)",
             "REPLACE INTO " + db + ".admin_users (id, role_id, user_name, password_digest, status, deleted_at) VALUES "
             "(1, 1, 'root', '', 1, NULL), (2, 2, 'gm', '" + gm_digest + "', 1, NULL), (3, 3, 'viewer', '', 1, NULL), "
             "(4, 2, 'off', '', 2, NULL)"})
      if (std::string e = Mysql(sql); !e.empty()) Fail(e + "\n" + sql);
  }

  std::string Token(std::int64_t id, std::string name) {
    plindor::utility::UserClaims c;
    c.ID = id;
    c.UserName = std::move(name);
    auto token = plindor::service::IssueToken(plindor::query::Use(plindor::config::AdminDB()), c);
    if (!token) Fail(token.error().message);
    return *token;
  }

  void MakeTokens() {
    credentials['r'] = Token(1, "root");
    credentials['g'] = Token(2, "gm");
    credentials['v'] = Token(3, "viewer");
    credentials['d'] = Token(4, "off");
    credentials['e'] = Token(2, "gm");
    auto ended = plindor::utility::ParseToken(credentials['e']);
    if (!ended) Fail("a token just issued does not parse");
    if (auto r = plindor::service::EndSession(plindor::query::Use(plindor::config::AdminDB()), 2, ended->Registered.id); !r)
      Fail(r.error().message);
    credentials['m'] = kMachineToken;
  }

  static Backend& Instance() {
    // Never destroyed: the engine's threads serve until the process ends.
    static Backend* backend = new Backend();
    return *backend;
  }

  // The inputs log out, change passwords and disable accounts: every so many inputs the accounts
  // are put back and the tokens issued again, so that the logged-in routes stay reachable.
  void RefreshNow() {
    MakeAccounts();
    MakeTokens();
  }

  static inline Backend* self = nullptr;
  bool made_database = false, made_streams = false, made_folder = false, made_redis = false;
  bool claimed_redis = false;  // chosen free by this run, not set by the operator
  std::string run_id;
  std::vector<std::string> redis_dbs;  // the game's, the log's
  std::string gm_digest;
  std::size_t served = 0;
  std::string database;
  std::vector<std::string> streams;
  std::string folder;
  std::map<char, std::string> credentials;
  std::unique_ptr<http::Engine> engine;
  std::size_t log_read = 0;
};

void CleanUp() {
  static std::atomic<bool> done{false};
  Backend* b = Backend::self;
  if (!b || done.exchange(true)) return;
  if (b->made_database) Mysql("DROP DATABASE IF EXISTS `" + b->database + "`");
  if (b->made_streams) DeleteStreams(b->streams);
  if (b->made_streams || b->made_redis) {
    std::vector<std::string> dbs;
    for (const std::string& db : b->redis_dbs)
      if (!db.empty()) dbs.push_back(db);
    FlushRedis(dbs, b->run_id, b->claimed_redis);
  }
  std::error_code ec;
  if (b->made_folder) fs::remove_all(b->folder, ec);
}

}  // namespace

int BackendPort() { return Backend::Instance().engine->Port(); }

std::string WithCredentials(std::string_view input, bool& anonymous) {
  constexpr std::size_t kRefreshEvery = 500;
  Backend& b = Backend::Instance();
  if (++b.served % kRefreshEvery == 0) b.RefreshNow();
  std::string expanded = Expand(input);
  std::string out;
  out.reserve(expanded.size());
  anonymous = true;
  for (std::size_t i = 0; i < expanded.size(); ++i) {
    if (static_cast<unsigned char>(expanded[i]) == 0xFE && i + 1 < expanded.size()) {
      if (auto it = b.credentials.find(expanded[i + 1]); it != b.credentials.end()) {
        out += it->second;
        anonymous = false;
        ++i;
        continue;
      }
    }
    out.push_back(expanded[i]);
  }
  return out;
}

void CheckBackendLog(bool anonymous) {
  Backend& b = Backend::Instance();
  plindor::log::Flush();
  std::ifstream in(b.folder + "/main.log", std::ios::binary);
  in.seekg(static_cast<std::streamoff>(b.log_read));
  std::string line, entry;
  while (std::getline(in, line)) {
    b.log_read += line.size() + 1;
    // A line of the back end's own fault: a handler that threw, a panic, a connection's step or
    // an I/O handler of the engine that failed.
    bool own_fault = line.find("middleware recover") != std::string::npos || line.find("PANI") != std::string::npos ||
                     line.find("] http: ") != std::string::npos;
    // The fixture leaves Elasticsearch and the object store out: their routes refuse by throwing.
    bool unconfigured = line.find("没有初始化") != std::string::npos;
    if (!anonymous && (!own_fault || unconfigured)) continue;
    std::fprintf(stderr, "fuzz: the back end logged an error for %s client: %s\n",
                 anonymous ? "an anonymous" : "a logged-in", line.c_str());
    Abort();
  }
}

}  // namespace fuzz
