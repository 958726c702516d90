// menu: menu entries of the game schema, each tagged with an environment; part of the schema
// only (the console's menus are admin_menu). Record type; a plain value.
#pragma once

#include "plindor/platform/orm/meta.hpp"

namespace plindor::model {

// Describes one menu entry, with its place in the hierarchy held in Pid, Level and Tree and its
// display switches held as booleans. Name is unique across the whole table, not per environment,
// so two environments cannot both have an entry with the same name. Pid is indexed but not unique,
// which lets many entries share one value. Type, IsFrame, Level and Status default to 1 in the
// database, whereas AlwaysShow, IsRoot, KeepAlive, Hidden and Affix have no default and become
// null when an insert omits them. Title, Name, Component and Tree must be supplied.
PLINDOR_TABLE(Menu, "menu",
  ((ID,             std::int64_t, "column:id;type:bigint(20);primaryKey;autoIncrement:true"))
  ((Environment,    std::string,  "column:environment;type:varchar(64)"))
  ((Pid,            std::int64_t, "column:pid;type:bigint(20);index:pid,priority:1"))
  ((Title,          std::string,  "column:title;type:varchar(64);not null"))
  ((Name,           std::string,  "column:name;type:varchar(128);not null;uniqueIndex:name,priority:1"))
  ((Path,           std::string,  "column:path;type:varchar(200)"))
  ((Icon,           std::string,  "column:icon;type:varchar(128)"))
  ((Type,           bool,         "column:type;type:tinyint(1);not null;default:1"))
  ((Redirect,       std::string,  "column:redirect;type:varchar(255)"))
  ((Permissions,    std::string,  "column:permissions;type:varchar(255)"))
  ((PermissionName, std::string,  "column:permission_name;type:varchar(64)"))
  ((Component,      std::string,  "column:component;type:varchar(255);not null"))
  ((AlwaysShow,     bool,         "column:always_show;type:tinyint(1)"))
  ((ActiveMenu,     std::string,  "column:active_menu;type:varchar(255)"))
  ((IsRoot,         bool,         "column:is_root;type:tinyint(1)"))
  ((IsFrame,        bool,         "column:is_frame;type:tinyint(1);default:1"))
  ((FrameSrc,       std::string,  "column:frame_src;type:varchar(512)"))
  ((KeepAlive,      bool,         "column:keep_alive;type:tinyint(1)"))
  ((Hidden,         bool,         "column:hidden;type:tinyint(1)"))
  ((Affix,          bool,         "column:affix;type:tinyint(1)"))
  ((Level,          std::int32_t, "column:level;type:int(11);not null;default:1"))
  ((Tree,           std::string,  "column:tree;type:varchar(255);not null"))
  ((Sort,           std::int32_t, "column:sort;type:int(11)"))
  ((Remark,         std::string,  "column:remark;type:varchar(255)"))
  ((Status,         bool,         "column:status;type:tinyint(1);default:1"))
  ((CreatedAt,      orm::Time,    "column:created_at;type:datetime"))
  ((UpdatedAt,      orm::Time,    "column:updated_at;type:datetime")));

}  // namespace plindor::model
