#include "plindor/middleware/admin_rows.hpp"

#include "plindor/config/db.hpp"
#include "plindor/platform/orm/exec.hpp"

#include <array>
#include <variant>

namespace plindor::middleware {

namespace {

std::int64_t IntCell(const orm::Cell& cell) {
  if (auto* i = std::get_if<std::int64_t>(&cell)) return *i;
  if (auto* u = std::get_if<std::uint64_t>(&cell)) return static_cast<std::int64_t>(*u);
  return 0;
}

std::string TextCell(const orm::Cell& cell) {
  if (auto* s = std::get_if<std::string>(&cell)) return *s;
  return {};
}

Result<orm::ResultSet> FirstRow(std::string_view sql, std::int64_t id) {
  orm::HandlePtr db = config::AdminDB();
  if (!db) return Fail("administrator database is not open");
  std::array<orm::Value, 1> args{orm::Value(id)};
  auto outcome = db->Run(orm::Request{.sql = sql, .args = args, .read = true});
  if (!outcome) return std::unexpected(outcome.error());
  if (outcome->rows.rows() == 0) return Fail(std::string(kRecordNotFound));
  return std::move(outcome->rows);
}

}  // namespace

Result<AdminAccount> ReadAdminAccount(std::int64_t id) {
  auto rows = FirstRow(
      "SELECT id, role_id, user_name, status FROM admin_users WHERE id = ? AND deleted_at IS NULL "
      "ORDER BY id LIMIT 1",
      id);
  if (!rows) return std::unexpected(rows.error());
  return AdminAccount{IntCell(rows->at(0, 0)), IntCell(rows->at(0, 1)), TextCell(rows->at(0, 2)),
                      static_cast<int>(IntCell(rows->at(0, 3)))};
}

Result<config::RoleGrant> ReadRoleGrant(std::int64_t role_id) {
  auto rows = FirstRow("SELECT status, permissions FROM admin_role WHERE id = ? ORDER BY id LIMIT 1", role_id);
  if (!rows) return std::unexpected(rows.error());
  return config::RoleGrant{static_cast<int>(IntCell(rows->at(0, 0))), TextCell(rows->at(0, 1))};
}

}  // namespace plindor::middleware
