// retrofit_group: the operators' loadout templates (soft-deleted: a deleted group keeps its row
// and drops out of every read). Record type; a plain value.
#pragma once

#include "plindor/platform/orm/meta.hpp"

namespace plindor::model {

PLINDOR_TABLE(RetrofitGroup, "retrofit_group",
  ((ID,        std::uint64_t,  "column:id;type:bigint(20) unsigned;primaryKey;autoIncrement:true"))
  ((Name,      std::string,    "column:name;type:varchar(255);not null"))
  ((Remark,    std::string,    "column:remark;type:varchar(512)"))
  ((Sort,      std::int64_t,   "column:sort;type:bigint(20)"))
  ((Status,    std::int32_t,   "column:status;type:tinyint(4);default:1"))
  ((CreatedAt, orm::Time,      "column:created_at;type:datetime(3)"))
  ((UpdatedAt, orm::Time,      "column:updated_at;type:datetime(3)"))
  ((DeletedAt, orm::DeletedAt, "column:deleted_at;type:datetime(3);index:idx_users_deleted_at,priority:1")));

}  // namespace plindor::model
