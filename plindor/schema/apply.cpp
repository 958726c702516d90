#include "plindor/schema/apply.hpp"

#include "plindor/platform/orm/ddl.hpp"
#include "plindor/platform/orm/orm.hpp"
#include "plindor/schema/model/routing.hpp"
#include "plindor/schema/query/query.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace plindor::schema {

std::vector<std::string> SchemaFor(unsigned homes) {
  std::vector<std::string> out;
  for (const query::TableInfo& t : query::Tables()) {
    if (!(t.homes & homes)) continue;
    const orm::TableMeta& meta = t.meta();
    if (t.homes & homes & query::kLoginShards)
      for (unsigned n = 1; n <= model::TblCnt; ++n) out.push_back(orm::CreateTableSql(meta, fmt::format("{}_{}", meta.table, n)));
    // A sharded table may also have an unsharded copy elsewhere (the game schema's accounts).
    if (t.homes & homes & ~unsigned(query::kLoginShards)) out.push_back(orm::CreateTableSql(meta));
  }
  return out;
}

std::vector<Target> Targets(const config::EnvLookup& env) {
  std::vector<Target> targets;
  auto add = [&](const std::string& key, unsigned homes) {
    std::string dsn = env(key);
    if (dsn.empty()) return false;
    auto parsed = orm::ParseDsn(dsn);
    for (Target& t : targets) {
      auto other = orm::ParseDsn(t.dsn);
      if (parsed && other && parsed->host == other->host && parsed->port == other->port &&
          parsed->unix_socket == other->unix_socket && parsed->database == other->database) {
        t.homes |= homes;
        return true;
      }
    }
    targets.push_back(Target{key, dsn, homes, {}});
    return true;
  };
  add("MYSQL_DSN", query::kBackend);
  add("ADMIN_MYSQL_DSN", query::kAdmin);
  add("MYSQL_LOGIN_DSN", query::kLoginShards);
  add("MYSQL_MORVA_DSN", query::kGame);
  (void)config::ScanServerNumbers([&](int n) -> Result<bool> { return add(fmt::format("MYSQL_MORVA{}_DSN", n), query::kGame); });
  for (Target& t : targets) t.ddl = SchemaFor(t.homes);
  return targets;
}

namespace {

// The DSN with no database selected, to create the database itself.
std::string ServerDsn(const std::string& dsn) {
  std::size_t slash = dsn.rfind('/');
  if (slash == std::string::npos) return dsn;
  std::size_t q = dsn.find('?', slash);
  return dsn.substr(0, slash + 1) + (q == std::string::npos ? "" : dsn.substr(q));
}

}  // namespace

Result<void> Apply(const std::vector<Target>& targets, const std::function<void(const std::string&)>& say) {
  for (const Target& t : targets) {
    auto dsn = orm::ParseDsn(t.dsn);
    if (!dsn) return Fail(fmt::format("{}: {}", t.key, dsn.error().message));
    if (dsn->database.empty()) return Fail(fmt::format("{}: the DSN names no database", t.key));
    orm::PoolOptions one;
    one.max_open = 1;
    auto server = orm::Open(ServerDsn(t.dsn), one);
    if (!server) return Fail(fmt::format("{} ({}): {}", t.key, orm::MaskDsn(t.dsn), server.error().message));
    orm::DB admin(*server);
    if (auto r = admin.Exec("CREATE DATABASE IF NOT EXISTS " + orm::QuoteIdent(dsn->database) + " CHARACTER SET utf8mb4"); !r)
      return Fail(fmt::format("{}: {}", t.key, r.error().message));
    auto handle = orm::Open(t.dsn, one);
    if (!handle) return Fail(fmt::format("{} ({}): {}", t.key, orm::MaskDsn(t.dsn), handle.error().message));
    orm::DB db(*handle);
    for (const std::string& ddl : t.ddl)
      if (auto r = db.Exec(ddl); !r) return Fail(fmt::format("{}: {}", t.key, r.error().message));
    say(fmt::format("{}: database {} with {} tables", t.key, dsn->database, t.ddl.size()));
  }
  return {};
}

}  // namespace plindor::schema
