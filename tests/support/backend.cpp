/*
 * Prepares the surroundings of a back end process and launches it. The constructor fills the
 * working folder and a map of settings, which callers may change until Start writes them to
 * ".env", creates the administrator tables and spawns the binary. The destructor removes the
 * streams named in that same map.
 */
#include "tests/support/backend.hpp"

#include "tests/support/gm_server.hpp"

#include "plindor/platform/orm/ddl.hpp"
#include "plindor/platform/orm/orm.hpp"
#include "plindor/schema/model/admin_role.hpp"
#include "plindor/schema/model/admin_session.hpp"
#include "plindor/schema/model/admin_user.hpp"

#include <filesystem>

namespace testsupport {

// Statement results are dropped, so a table that could not be created shows up only when something
// later uses it.
void CreateAdminTables(const std::string& dsn) {
  auto h = plindor::orm::Open(dsn);
  if (!h) return;
  plindor::orm::DB db(*h);
  for (const plindor::orm::TableMeta* meta :
       {&plindor::model::AdminUser::Meta(), &plindor::model::AdminRole::Meta(), &plindor::model::AdminSession::Meta()})
    (void)db.Exec(plindor::orm::CreateTableSql(*meta));
}

// The port is chosen here rather than in Start, so port() and the ADMIN_SERVER_PORT entry agree
// before any process exists.
BackendDir::BackendDir() : port_(FreePort()) {
  std::filesystem::create_directories(dir_ / "manifest/locales");
  std::filesystem::copy_file(std::string(PLINDOR_SOURCE_DIR) + "/manifest/locales/zh-cn.yaml",
                             dir_ / "manifest/locales/zh-cn.yaml");
  WriteFile(dir_ / "json/item.json", "[]");
  std::string redis = "127.0.0.1:" + std::to_string(kRedisPort);
  // Every DSN points at the one temporary database, and the stream names are unique, so tests do
  // not share them; the Redis address is the same for all.
  env_ = {{"JWT_SECRET", "test-secret"},
          {"MYSQL_DSN", db_.dsn()},
          {"MYSQL_MORVA_DSN", db_.dsn()},
          {"MYSQL_MORVA_SLAVE_DSN", db_.dsn()},
          {"MYSQL_LOGIN_DSN", db_.dsn()},
          {"MYSQL_LOGIN_SLAVE_DSN", db_.dsn()},
          {"ADMIN_MYSQL_DSN", db_.dsn()},
          {"LOG_REDIS_ADDR", redis},
          {"REDIS_ADDR", redis},
          {"NATS_URL", std::string(kNatsUrl)},
          {"NATS_STREAM", UniqueName("oplog")},
          {"NATS_GM_STREAM", UniqueName("gm")},
          {"ETCD_URL", std::string(kEtcdUrl)},
          {"JSON_PATH", dir_ / "json"},
          {"ADMIN_SERVER_PORT", "127.0.0.1:" + std::to_string(port_)}};
}

// The back end makes the streams it is given when they are missing, a test's own name included.
BackendDir::~BackendDir() { DeleteStreams({Get("NATS_STREAM"), Get("NATS_GM_STREAM")}); }

std::unique_ptr<Process> BackendDir::Start() {
  std::string text;
  for (const auto& [k, v] : env_) text += k + "=" + v + "\n";
  // The file is a snapshot: a Set made after this point reaches only a later Start.
  WriteFile(dir_ / ".env", text);
  // The DSN is read back from the map, so the tables follow an ADMIN_MYSQL_DSN that a test has
  // overridden.
  if (admin_tables_) CreateAdminTables(Get("ADMIN_MYSQL_DSN"));
  ProcessOptions options;
  // Variables of the test runner's own shell would otherwise win over ".env"; only those in
  // process_env_ are meant to.
  options.clean_env = true;
  options.cwd = dir_.path();
  options.env = process_env_;
  return std::make_unique<Process>(binary_, options);
}

}  // namespace testsupport
