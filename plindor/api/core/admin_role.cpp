/*
 * Answers role lists, edits and the choices offered for roles. Some service calls return a
 * finished answer that is rendered as it is; the page and role options return plain data or an
 * error, which the handler wraps itself.
 */
#include "plindor/api/core/admin_role.hpp"

#include "plindor/api/core/admin_bind.hpp"
#include "plindor/api/core/menu.hpp"
#include "plindor/service/core/admin_role.hpp"
#include "plindor/service/core/menu_tree.hpp"
#include "plindor/service/core/user_envelope.hpp"

#include <boost/json/value_from.hpp>

namespace plindor::api {

void AdminRoleList(http::Context& c) {
  forms::AdminRoleListReq form;
  if (!BindChecked(c, form)) return;
  utility::Render(c, service::AdminRole.List(form));
}

void AdminRoleAuthOption(http::Context& c) { utility::Render(c, service::AdminRole.AuthOptions()); }

void AdminRolePageOption(http::Context& c) {
  // The menu is derived from the request, so the page options depend on the caller.
  auto menu = GetRoleMenuList(c);
  if (!menu) {
    utility::Render(c, ErrorResponse(menu.error()));
    return;
  }
  utility::Render(c, service::Ok("OK", boost::json::value_from(service::MenuPageOptions(*menu))));
}

void AdminRoleEdit(http::Context& c) {
  forms::AdminRoleEditReq form;
  if (!BindChecked(c, form)) return;
  utility::Render(c, service::AdminRole.Edit(form));
}

void AdminRoleOption(http::Context& c) {
  auto options = service::AdminRole.RoleOptions();
  // The error has to be handled first, since *options below is valid only when a value is held.
  if (!options) {
    utility::Render(c, ErrorResponse(options.error()));
    return;
  }
  utility::Render(c, service::Ok("OK", boost::json::value_from(*options)));
}

}  // namespace plindor::api
