// server_deploy_stat: one row per batch deployment request, with the number of targets and the
// counts of their reported results. Record type; a plain value.
#pragma once

#include "plindor/platform/orm/meta.hpp"

namespace plindor::model {

PLINDOR_TABLE(ServerDeployStat, "server_deploy_stat",
  ((ID,        std::int64_t, "column:id;type:bigint(20);primaryKey;autoIncrement:true"))
  ((AdminID,   std::int64_t, "column:admin_id;type:bigint(20);index:admin_id,priority:1"))
  ((BatchID,   std::string,  "column:batch_id;type:varchar(255);not null"))
  ((Total,     std::int64_t, "column:total;type:bigint(20)"))
  ((Success,   std::int64_t, "column:success;type:bigint(20)"))
  ((Fail,      std::int64_t, "column:fail;type:bigint(20)"))
  ((Timeout,   std::int64_t, "column:timeout;type:bigint(20)"))
  ((IsNotify,  std::int64_t, "column:is_notify;type:bigint(20);not null;default:1"))
  ((NotifyAt,  orm::Time,    "column:notify_at;type:datetime"))
  ((CreatedAt, orm::Time,    "column:created_at;type:datetime;not null")));

}  // namespace plindor::model
