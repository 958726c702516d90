// The list of every table: record type, accessor name in the root, home database. The one
// place a table is added; everything else (root accessors, schema tool) is derived from it.
// Light on purpose: it names the record types without including them.
#pragma once

namespace plindor::query {

// Where a table lives, for the schema tool.
enum Home : unsigned {
  kBackend = 1,        // DB (MYSQL_DSN)
  kAdmin = 2,          // AdminDB (ADMIN_MYSQL_DSN)
  kLoginShards = 4,    // LDB (MYSQL_LOGIN_DSN), as the four account shards
  kGame = 8,           // each game database (MYSQL_MORVA_DSN, MYSQL_MORVA<n>_DSN)
};

// X(Record, alias, home). The record's model header lives in plindor/schema/model/.
#define PLINDOR_QUERY_TABLES(X)                                                   \
  X(AdminMenu, adminMenu, kBackend)                                             \
  X(AdminRoleMenu, adminRoleMenu, kBackend)                                     \
  X(AdminEmail, adminEmail, kBackend)                                           \
  X(AdminLog, adminLog, kBackend)                                               \
  X(AdminNotice, adminNotice, kBackend)                                         \
  X(AdminRole, adminRole, kAdmin)                                               \
  X(AdminUser, adminUser, kAdmin | kBackend)                                    \
  X(ChapterLog, chapterLog, kBackend)                                           \
  X(ChapterLogsUserDetail, chapterLogsUserDetail, kBackend)                     \
  X(PlayerMaterial, playerMaterial, kGame)                                      \
  X(UserAccount, userAccount, kLoginShards)                                     \
  X(AdminBanUserLog, adminBanUserLog, kBackend)                                 \
  /* Core game-database tables */                                               \
  X(PlayerAttr, playerAttr, kGame)                                              \
  X(Channel, channel, kBackend)                                                 \
  X(AdvOriginLog, advOriginLog, kBackend)                                       \
  X(ServerOption, serverOption, kBackend)

}  // namespace plindor::query
