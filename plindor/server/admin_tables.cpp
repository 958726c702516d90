/*
 * Compares a fixed list of tables with what the administrator database holds and stops the process
 * if one is absent. CheckAdminTables gets the handle from the configuration, and
 * MissingAdminTables asks about each listed table in turn. Only a completed look-up that finds a
 * gap ends the process.
 */
#include "plindor/server/admin_tables.hpp"

#include "plindor/config/db.hpp"
#include "plindor/platform/log/log.hpp"
#include "plindor/platform/orm/db.hpp"
#include "plindor/schema/model/admin_role.hpp"
#include "plindor/schema/model/admin_session.hpp"
#include "plindor/schema/model/admin_user.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace plindor::server {

const std::vector<std::string_view>& RequiredAdminTables() {
  static const std::vector<std::string_view> kAll{
      model::AdminUser::TableName(),
      model::AdminRole::TableName(),
      model::AdminSession::TableName(),
  };
  return kAll;
}

Result<std::vector<std::string_view>> MissingAdminTables(const orm::HandlePtr& db) {
  std::vector<std::string_view> missing;
  for (std::string_view table : RequiredAdminTables()) {
    auto found = orm::DB(db).HasTable(table);
    // One failed look-up discards the names gathered so far, so the caller gets a full answer or
    // an error, never a partial list.
    if (!found) return std::unexpected(found.error());
    if (!*found) missing.push_back(table);
  }
  return missing;
}

void CheckAdminTables() {
  orm::HandlePtr db = config::AdminDB();
  // Without an administrator handle there is nothing to look in, so start-up goes on unchecked.
  if (!db) return;
  auto missing = MissingAdminTables(db);
  if (!missing) {
    log::Error("looking up the administrator tables failed: {}", missing.error().message);
    return;
  }
  if (missing->empty()) return;
  log::Error("the administrator database lacks {} {}: run `plindor-schema apply` before starting this version",
             missing->size() == 1 ? "table" : "tables", fmt::join(*missing, ", "));
  // _Exit runs no destructors or exit handlers and may leave buffered output unwritten, so the log
  // and the C streams are flushed first, or the error line could be lost.
  log::Flush();
  std::fflush(nullptr);
  std::_Exit(1);
}

}  // namespace plindor::server
