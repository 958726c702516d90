/*
 * Reads the enabled menu rows from the database, copies each into an entry paired with its
 * parent's id and has BuildMenuTree nest them. A role's page ids come from a separate query, and
 * RoleMenu takes both results to cut the tree down to that role.
 */
#include "plindor/service/core/menu.hpp"

#include "plindor/config/db.hpp"
#include "plindor/config/env.hpp"
#include "plindor/platform/log/log.hpp"
#include "plindor/schema/model/admin_menu.hpp"
#include "plindor/schema/model/admin_role_menu.hpp"
#include "plindor/schema/query/query.hpp"
#include "plindor/service/core/menu_tree.hpp"

namespace plindor::service {

const aMenu Menu;

std::vector<forms::Menu> HandleMenus(const std::vector<model::AdminMenu>& rows) {
  std::vector<MenuEntry> entries;
  entries.reserve(rows.size());
  for (const model::AdminMenu& r : rows) {
    MenuEntry e;
    e.parent_id = r.ParentID;
    e.menu.Id = r.ID;
    e.menu.Component = r.Component;
    // Hidden and IsRoot are numbers in the row: 1 means true and any other value reads as false.
    e.menu.Meta = forms::MenuMeta{.Icon = r.Icon,
                                  .Sort = r.Sort,
                                  .Title = r.Title,
                                  .Hidden = r.Hidden == 1,
                                  .ActiveMenu = r.ActiveMenu,
                                  .IsRoot = r.IsRoot == 1};
    e.menu.Name = r.Name;
    e.menu.Path = r.Path;
    e.menu.Redirect = r.Redirect;
    entries.push_back(std::move(e));
  }
  return BuildMenuTree(std::move(entries));
}

Result<std::vector<forms::Menu>> aMenu::GetMenuList() const {
  auto q = query::Use(config::DB());
  auto m = q.AdminMenu();
  auto statement = m.Where(m.Disable.Eq(0));
  if (config::Getenv("ADMIN_IS_LOCAL") != "1") statement = statement.Where(m.LocalShow.Eq(0));
  // This order is what sorts the children: BuildMenuTree appends them in row order and sorts only
  // the top level.
  auto rows = statement.Order(m.Sort).Find();
  if (!rows) {
    log::Error("aMenu GetMenuList err:{}", rows.error().message);
    return std::unexpected(rows.error());
  }
  return HandleMenus(*rows);
}

Result<std::vector<std::int32_t>> aMenu::RolePages(std::int64_t role_id) const {
  auto q = query::Use(config::DB());
  auto pages = q.AdminRoleMenu();
  std::vector<std::int32_t> ids;
  // A failed query has to stay an error, because RoleMenu reads an empty list as the whole tree.
  if (auto r = pages.Where(pages.RoleID.Eq(role_id)).Pluck(pages.PageID, ids); !r) {
    return std::unexpected(r.error());
  }
  return ids;
}

}  // namespace plindor::service
