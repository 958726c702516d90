// Handlers of the administrator accounts: list, create or edit, password reset and change.
// Stateless; any request thread.
#pragma once

#include "plindor/platform/http/context.hpp"

namespace plindor::api {

void AdminUserList(http::Context& c);   // GET /api/admin/userList
void AdminUserEdit(http::Context& c);   // POST /api/admin/userEdit
void ResetPassword(http::Context& c);   // POST /api/admin/resetPassword
void UpdatePassword(http::Context& c);  // POST /api/admin/updatePassword

}  // namespace plindor::api
