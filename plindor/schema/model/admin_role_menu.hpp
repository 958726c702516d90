// admin_role_menu: the console pages each role may open. Record type; a plain value.
#pragma once

#include "plindor/platform/orm/meta.hpp"

namespace plindor::model {

PLINDOR_TABLE(AdminRoleMenu, "admin_role_menu",
  ((ID,     std::int32_t, "column:id;primaryKey;autoIncrement:true"))
  ((RoleID, std::int32_t, "column:role_id"))
  ((PageID, std::int32_t, "column:page_id")));

}  // namespace plindor::model
