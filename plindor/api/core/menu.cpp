/*
 * Builds the menu in a fixed order: load the tree, put the token into it, then filter it by the
 * role's pages. The super role returns before the page lookup and so does not depend on it.
 * MenuDynamic wraps the result in an envelope and turns a failure into ErrorResponse.
 */
#include "plindor/api/core/menu.hpp"

#include "plindor/api/core/error_response.hpp"
#include "plindor/config/permissions.hpp"
#include "plindor/middleware/permission.hpp"
#include "plindor/platform/log/log.hpp"
#include "plindor/service/core/menu.hpp"
#include "plindor/service/core/menu_tree.hpp"
#include "plindor/service/core/user_envelope.hpp"

#include <boost/json/value_from.hpp>

namespace plindor::api {

Result<std::vector<forms::Menu>> GetRoleMenuList(const http::Context& c) {
  auto tree = service::Menu.GetMenuList();
  if (!tree) return tree;
  // The header only: with the token in the query the placeholder becomes empty.
  service::PutAccessToken(*tree, c.Header("authorization"));
  const std::int64_t* role = c.Value<std::int64_t>(middleware::kAdminRoleIdKey);
  if (role && *role == config::kSuperRole) return tree;
  // A request without a stored role id is looked up as role 0, so it goes through the page filter
  // instead of getting the whole tree.
  auto pages = service::Menu.RolePages(role ? *role : 0);
  if (!pages) {
    log::Error("AdminRole... err:{}", pages.error().message);
    return std::unexpected(pages.error());
  }
  return service::RoleMenu(*tree, *pages);
}

void MenuDynamic(http::Context& c) {
  auto menu = GetRoleMenuList(c);
  if (!menu) {
    utility::Render(c, ErrorResponse(menu.error()));
    return;
  }
  utility::Render(c, service::Ok("获取成功", boost::json::value_from(*menu)));
}

}  // namespace plindor::api
