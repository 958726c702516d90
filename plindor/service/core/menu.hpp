// The console's menu tree, read afresh from admin_menu on every call. Stateless; the one
// instance `Menu` is shared by every request.
#pragma once

#include "plindor/forms/core_answers.hpp"
#include "plindor/platform/error.hpp"
#include "plindor/schema/model/admin_menu.hpp"

#include <cstdint>
#include <vector>

namespace plindor::service {

// The tree of the given rows, in their order (see BuildMenuTree).
std::vector<forms::Menu> HandleMenus(const std::vector<model::AdminMenu>& rows);

class aMenu {
 public:
  // Enabled rows by sort; rows for local use only when ADMIN_IS_LOCAL is "1".
  Result<std::vector<forms::Menu>> GetMenuList() const;
  // The page ids of a role.
  Result<std::vector<std::int32_t>> RolePages(std::int64_t role_id) const;
};

extern const aMenu Menu;

}  // namespace plindor::service
