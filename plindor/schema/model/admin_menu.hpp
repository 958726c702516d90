// admin_menu: the console's menu entries. Record type; a plain value.
#pragma once

#include "plindor/platform/orm/meta.hpp"

namespace plindor::model {

// Keeps a tree of menu entries in one flat table, linked through parent_id. No index or foreign
// key is declared on that column, so the database does not check that a parent exists. Besides the
// key, only disable, is_super and local_show are declared not null, and they carry no declared
// default.
PLINDOR_TABLE(AdminMenu, "admin_menu",
  ((ID,         std::int32_t, "column:id;primaryKey;autoIncrement:true"))
  ((Path,       std::string,  "column:path"))
  ((Name,       std::string,  "column:name"))
  ((Component,  std::string,  "column:component"))
  ((Redirect,   std::string,  "column:redirect"))
  ((Icon,       std::string,  "column:icon"))
  ((Title,      std::string,  "column:title"))
  ((Sort,       std::int32_t, "column:sort"))
  ((ActiveMenu, std::string,  "column:active_menu"))
  ((IsRoot,     std::int32_t, "column:is_root"))
  ((ParentID,   std::int32_t, "column:parent_id"))
  ((Hidden,     std::int32_t, "column:hidden"))
  ((Disable,    std::int32_t, "column:disable;not null"))
  ((IsSuper,    std::int32_t, "column:is_super;not null"))
  ((LocalShow,  std::int32_t, "column:local_show;not null"))
  ((CreateAt,   std::int32_t, "column:create_at"))
  ((UpdateAt,   std::int32_t, "column:update_at")));

}  // namespace plindor::model
