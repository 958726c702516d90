/*
 * Lists and edits roles whose data is split over two databases, so no single transaction covers a
 * role and its pages. Edit therefore checks the page ids first, writes the role row second and the
 * page rows last, and bumps the account counters right after the role write. List brings the two
 * halves together again by asking Menu for the pages of each role it shows. The remaining methods
 * are plain reads that supply one role or the choices for a form.
 */
#include "plindor/service/core/admin_role.hpp"

#include "plindor/config/db.hpp"
#include "plindor/config/permissions.hpp"
#include "plindor/forms/paging.hpp"
#include "plindor/platform/log/log.hpp"
#include "plindor/platform/narrow.hpp"
#include "plindor/schema/model/admin_role.hpp"
#include "plindor/schema/model/admin_role_menu.hpp"
#include "plindor/schema/query/query.hpp"
#include "plindor/service/core/account_changes.hpp"
#include "plindor/service/core/menu.hpp"
#include "plindor/service/core/user_envelope.hpp"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <boost/json/value_from.hpp>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <limits>

namespace plindor::service {

const sAdminRole AdminRole;

namespace {

// The stored permission text as JSON; null when it is empty, null or not JSON at all.
boost::json::value DecodePermissions(const std::string& text) {
  // With an error code given, parse reports bad text instead of throwing, so one unreadable row
  // does not fail the whole role list.
  boost::system::error_code ec;
  boost::json::value v = boost::json::parse(text, ec);
  return ec ? boost::json::value(nullptr) : v;
}

// Keeps a missing list apart from an empty one: no value is stored as null, an empty list as [],
// and ids 3 and 7 as [3,7]. DecodePermissions reads all three forms back.
std::string PermissionsText(const std::optional<std::vector<std::int64_t>>& ids) {
  if (!ids) return "null";
  boost::json::array list;
  for (std::int64_t id : *ids) list.emplace_back(id);
  return boost::json::serialize(list);
}


// The page rows of a request, in request order, their role still to be set.
Result<std::vector<model::AdminRoleMenu>> RoleMenuPageRows(const std::vector<std::int64_t>& pages) {
  std::vector<model::AdminRoleMenu> rows;
  rows.reserve(pages.size());
  for (std::int64_t page : pages) {
    // The page column holds 32 bits. One id that does not fit, such as 2147483648, refuses the
    // whole list, so a role is never saved with part of its pages. Repeated ids stay separate
    // rows.
    auto id = Narrow<std::int32_t>(page);
    if (!id) return Fail(fmt::format("page id {} out of range", page));
    rows.push_back(model::AdminRoleMenu{.ID = 0, .RoleID = 0, .PageID = *id});
  }
  return rows;
}

// A separate step because a new role has no id until its row is inserted. The id is narrowed
// before the loop, so on failure the rows are left untouched.
Result<void> SetRole(std::vector<model::AdminRoleMenu>& rows, std::int64_t role_id) {
  auto id = Narrow<std::int32_t>(role_id);
  if (!id) return Fail(fmt::format("role id {} out of range for its pages", role_id));
  for (auto& r : rows) r.RoleID = *id;
  return {};
}

std::string DescribeRoleEdit(const forms::AdminRoleEditReq& r) {
  return fmt::format("{{ID:{} Name:{} Key:{} Remark:{} Sort:{} Status:{} Permissions:{} Pages:{}}}", r.ID, r.Name,
                     r.Key, r.Remark, r.Sort, r.Status, PermissionsText(r.Permissions), r.Pages);
}

}  // namespace

utility::Response sAdminRole::List(const forms::AdminRoleListReq& req) const {
  auto checked = forms::CalculatePage(req.Page, req.PerPage, "pageSize");
  if (!checked) return utility::Err(utility::kCodeBadInput, checked.error().message);
  const forms::Paging& paging = *checked;
  auto admin = query::Use(config::AdminDB());
  auto role = admin.AdminRole();
  // Lower Sort comes first, and equal values put the newer role ahead: with the same Sort, role 9
  // is listed before role 4.
  auto ordered = role.Order(role.Sort, role.ID.Desc());
  auto listed = forms::CountThenPage(ordered, paging);
  if (!listed.count) return utility::Err(utility::kCodeBadInput, "查询出错 count", listed.count.error());
  auto res = forms::ListHead<forms::UserAccountListRes>(paging, *listed.count);
  if (*listed.count > 0) {
    if (!listed.rows) return utility::Err(utility::kCodeBadInput, "查询出错 lists", listed.rows.error());
    boost::json::array list;
    for (const model::AdminRole& r : *listed.rows) {
      // A failed page look-up ends the whole answer, so a role is not shown with an empty page
      // list that an editor could then save back.
      auto ids = Menu.RolePages(r.ID);
      if (!ids) return utility::Err(utility::kCodeBadInput, "查询出错 pages", ids.error());
      forms::AdminRoleListModel m;
      m.ID = r.ID;
      m.Name = r.Name;
      m.Key = r.Key;
      m.Permissions = DecodePermissions(r.Permissions);
      m.Pages = boost::json::value_from(*ids);
      m.Remark = r.Remark;
      m.Sort = r.Sort;
      m.Status = r.Status;
      m.CreatedAt = ToDateTime(r.CreatedAt);
      m.UpdatedAt = ToDateTime(r.UpdatedAt);
      list.push_back(boost::json::value_from(m));
    }
    res.List = std::move(list);
  }
  return Ok("OK", boost::json::value_from(std::move(res)));
}

utility::Response sAdminRole::Edit(const forms::AdminRoleEditReq& req) const {
  log::Warn("req:{}", DescribeRoleEdit(req));
  // Checked before anything is written, so a refused page list changes nothing.
  auto pages = RoleMenuPageRows(req.Pages);
  if (!pages) return utility::Err(utility::kCodeBadInput, "参数错误", pages.error());
  auto admin = query::Use(config::AdminDB());
  auto backend = query::Use(config::DB());

  model::AdminRole row;
  row.Name = req.Name;
  row.Key = req.Key;
  row.Sort = req.Sort;
  row.Permissions = PermissionsText(req.Permissions);
  row.Remark = req.Remark;
  row.Status = req.Status;

  // An id of zero or below asks for a new role. Its row.ID is read only after Create, because the
  // page rows must carry the id of the inserted role.
  if (req.ID <= 0) {
    auto created = admin.AdminRole().Create(row);
    // Bumped before the result is checked, so a write that took effect but reported an error is
    // still noticed; a needless bump only costs fresh reads.
    AllAccountsChanged();  // an account may name the new role's id
    if (!created) {
      log::Error("sAdminRole Edit create role: {}", created.error().message);
      return WriteFailed(created.error());
    }
    if (auto set = SetRole(*pages, row.ID); !set) return WriteFailed(set.error());
    if (!pages->empty()) {
      if (auto created = backend.AdminRoleMenu().Create(*pages); !created) {
        log::Error("sAdminRole Edit create pages: {}", created.error().message);
        return WriteFailed(created.error());
      }
    }
    return Ok();
  }

  // Here the role id comes from the request, so it can be checked before the update: an id past 32
  // bits, such as 4294967296, is refused with nothing written.
  if (auto set = SetRole(*pages, req.ID); !set) return utility::Err(utility::kCodeBadInput, "参数错误", set.error());
  row.ID = req.ID;
  auto updated = admin.AdminRole().Updates(row);
  AllAccountsChanged();  // the accounts of this role read its grant afresh
  if (!updated) return utility::Err(utility::kCodeBadInput, "更新出错", updated.error());
  // One transaction: a failed insert must leave the old pages, or the role would see every page.
  auto written = backend.Transaction([&](query::Query& tx) -> Result<void> {
    // Both statements must go through tx, since calls made on backend would not belong to this
    // transaction.
    auto m = tx.AdminRoleMenu();
    // The old rows are replaced as a whole, not compared: changing pages 1 and 2 to 2 and 3
    // deletes two rows and inserts two.
    if (auto r = m.Where(m.RoleID.Eq(req.ID)).Delete(); !r) return std::unexpected(r.error());
    // With no pages requested the delete alone is committed, and Create is not called with an
    // empty list.
    if (pages->empty()) return {};
    return m.Create(*pages);
  });
  if (!written) {
    log::Error("sAdminRole Edit pages of role {}: {}", req.ID, written.error().message);
    return WriteFailed(written.error());
  }
  return Ok();
}

Result<std::optional<model::AdminRole>> sAdminRole::GetRole(std::int64_t id) const {
  auto admin = query::Use(config::AdminDB());
  auto role = admin.AdminRole();
  auto found = role.Where(role.ID.Eq(id)).First();
  if (found) return std::optional<model::AdminRole>(std::move(*found));
  // First reports a missing row as an error. Only that error becomes an empty optional; others are
  // passed on, so a caller can tell an unknown role from a failed read.
  if (orm::IsRecordNotFound(found.error())) return std::optional<model::AdminRole>();
  return std::unexpected(found.error());
}

// Built from the configured permission names without a database read; Label and Name carry the
// same text.
utility::Response sAdminRole::AuthOptions() const {
  std::vector<forms::Option> options;
  for (const auto& [id, name] : config::AuthNameMap) {
    options.push_back(forms::Option{.Value = id, .Label = name, .Name = name});
  }
  return Ok("OK", boost::json::value_from(options));
}

// Hands back the bare options or the read error, not a finished response, so the caller decides
// how a failure is answered. The rows are neither paged nor sorted here.
Result<std::vector<forms::Option>> sAdminRole::RoleOptions() const {
  auto admin = query::Use(config::AdminDB());
  auto rows = admin.AdminRole().Find();
  if (!rows) return std::unexpected(rows.error());
  std::vector<forms::Option> options;
  for (const model::AdminRole& r : *rows) options.push_back(forms::Option{.Value = r.ID, .Label = r.Name, .Name = r.Name});
  return options;
}

}  // namespace plindor::service
