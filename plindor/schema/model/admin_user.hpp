// admin_users: the operators' accounts (soft-deleted). Record type; a plain value.
#pragma once

#include "plindor/platform/orm/meta.hpp"

namespace plindor::model {

// The account row carries a digest column, not a password. DeletedAt marks a removed account while
// its row stays, so a raw query has to filter on deleted_at itself. ID is unsigned while
// AdminSession::AdminID is signed 64-bit, so matching the two in C++ needs a conversion. Status
// falls back to 1 in the database.
PLINDOR_TABLE(AdminUser, "admin_users",
  ((ID,             std::uint64_t,        "column:id;type:bigint(20) unsigned;primaryKey;autoIncrement:true"))
  ((RoleID,         std::int32_t,         "column:role_id;type:int(11)"))
  ((UserName,       std::string,          "column:user_name;type:varchar(255)"))
  ((PasswordDigest, std::string,          "column:password_digest;type:varchar(255)"))
  ((Nickname,       std::string,          "column:nickname;type:varchar(128)"))
  ((Avatar,         std::string,          "column:avatar;type:varchar(255)"))
  ((Status,         std::int32_t,         "column:status;type:int(11);default:1"))
  ((CreatedAt,      orm::Time,            "column:created_at;type:datetime(3)"))
  ((UpdatedAt,      orm::Time,            "column:updated_at;type:datetime(3)"))
  ((DeletedAt,      orm::DeletedAt,       "column:deleted_at;type:datetime(3);index:idx_users_deleted_at,priority:1")));

}  // namespace plindor::model
