// retrofit: the entries of a loadout template (item, kind, count), tied to their group by
// `group_id` alone; soft-deleted like the groups. Record type; a plain value.
#pragma once

#include "plindor/platform/orm/meta.hpp"

namespace plindor::model {

PLINDOR_TABLE(Retrofit, "retrofit",
  ((ID,        std::uint64_t,  "column:id;type:bigint(20) unsigned;primaryKey;autoIncrement:true"))
  ((GroupID,   std::int64_t,   "column:group_id;type:bigint(20)"))
  ((Name,      std::string,    "column:name;type:varchar(255)"))
  ((Type,      std::int64_t,   "column:type;type:bigint(20)"))
  ((Mid,       std::int64_t,   "column:mid;type:bigint(20)"))
  ((Nums,      std::int64_t,   "column:nums;type:bigint(20)"))
  ((Status,    std::int32_t,   "column:status;type:tinyint(4);default:1"))
  ((CreatedAt, orm::Time,      "column:created_at;type:datetime(3)"))
  ((UpdatedAt, orm::Time,      "column:updated_at;type:datetime(3)"))
  ((DeletedAt, orm::DeletedAt, "column:deleted_at;type:datetime(3);index:idx_users_deleted_at,priority:1")));

}  // namespace plindor::model
