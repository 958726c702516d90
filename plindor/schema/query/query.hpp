// The typed-query root: Use(handle) gives a Query with the typed query of every table, each
// bound to that handle (or to the table a routing scope chose on it). Cheap to build: table
// metadata is made once per process. A Query is a value for one task.
#pragma once

#include "plindor/platform/orm/orm.hpp"
#include "plindor/schema/model/admin_ban_user_log.hpp"
#include "plindor/schema/model/admin_email.hpp"
#include "plindor/schema/model/admin_log.hpp"
#include "plindor/schema/model/admin_menu.hpp"
#include "plindor/schema/model/admin_notice.hpp"
#include "plindor/schema/model/admin_role.hpp"
#include "plindor/schema/model/admin_role_menu.hpp"
#include "plindor/schema/model/admin_user.hpp"
#include "plindor/schema/model/chapter_log.hpp"
#include "plindor/schema/model/chapter_logs_user_detail.hpp"
#include "plindor/schema/model/player_material.hpp"
#include "plindor/schema/model/user_account.hpp"

#include <functional>

namespace plindor::query {

// Where a table lives, for the schema tool.
enum Home : unsigned {
  kBackend = 1,        // DB (MYSQL_DSN)
  kAdmin = 2,          // AdminDB (ADMIN_MYSQL_DSN)
  kLoginShards = 4,    // LDB (MYSQL_LOGIN_DSN), as the four account shards
  kGame = 8,           // each game database (MYSQL_MORVA_DSN, MYSQL_MORVA<n>_DSN)
};

// Every table: record type, typed query, home. One line per table, in the root's field order.
#define PLINDOR_QUERY_TABLES(X)                       \
  X(AdminMenu, adminMenu, kBackend)                   \
  X(AdminRoleMenu, adminRoleMenu, kBackend)           \
  X(AdminEmail, adminEmail, kBackend)                 \
  X(AdminLog, adminLog, kBackend)                     \
  X(AdminNotice, adminNotice, kBackend)               \
  X(AdminRole, adminRole, kAdmin)                     \
  X(AdminUser, adminUser, kAdmin | kBackend)          \
  X(ChapterLog, chapterLog, kBackend)                 \
  X(ChapterLogsUserDetail, chapterLogsUserDetail, kBackend) \
  X(PlayerMaterial, playerMaterial, kGame)            \
  X(UserAccount, userAccount, kLoginShards)           \
  X(AdminBanUserLog, adminBanUserLog, kBackend)

#define PLINDOR_QUERY_ALIAS_(R, q, home) \
  using q = orm::TableQuery<model::R>;   \
  using q##Do = orm::Do<model::R>;
PLINDOR_QUERY_TABLES(PLINDOR_QUERY_ALIAS_)
#undef PLINDOR_QUERY_ALIAS_

struct Query {
  orm::DB db;
#define PLINDOR_QUERY_FIELD_(R, q, home) q R;
  PLINDOR_QUERY_TABLES(PLINDOR_QUERY_FIELD_)
#undef PLINDOR_QUERY_FIELD_

  explicit Query(const orm::DB& handle);
  // The descriptors borrow `db`: a copy binds its own.
  Query(const Query& other) : Query(other.db) {}
  Query& operator=(const Query&) = delete;
  // Runs fn on a root whose every statement belongs to one transaction on the primary.
  Result<void> Transaction(const std::function<Result<void>(Query& tx)>& fn) const;
};

Query Use(const orm::DB& handle);

struct TableInfo {
  const orm::TableMeta& (*meta)();
  unsigned homes;
};
// Every declared table, in the root's order.
const std::vector<TableInfo>& Tables();

}  // namespace plindor::query
