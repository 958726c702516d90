/*
 * Generates the JSON code of the answer types; a type added to the header with PLINDOR_JSON needs
 * its line here too.
 */
#include "plindor/forms/core_answers.hpp"

#include "plindor/platform/bind/define.hpp"

namespace plindor::forms {

PLINDOR_JSON_IMPL(UserLoginRes)
PLINDOR_JSON_IMPL(UserLoginPermissions)
PLINDOR_JSON_IMPL(UserMeReq)
PLINDOR_JSON_IMPL(MenuMeta)
PLINDOR_JSON_IMPL(Menu)
PLINDOR_JSON_IMPL(AdminRoleListModel)
PLINDOR_JSON_IMPL(AdminUserListModel)
PLINDOR_JSON_IMPL(AdminLogListModel)
PLINDOR_JSON_IMPL(AdminLogViewModel)

}  // namespace plindor::forms
