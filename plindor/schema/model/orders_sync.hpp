// orders_sync: a synchronisation position of payment orders per platform, server and order way.
// Declared only. Record type; a plain value.
#pragma once

#include "plindor/platform/orm/meta.hpp"

namespace plindor::model {

PLINDOR_TABLE(OrdersSync, "orders_sync",
  ((ID,             std::int64_t, "column:id;type:bigint(20);primaryKey;autoIncrement:true"))
  ((Platform,       std::int32_t, "column:platform;type:smallint(6);not null"))
  ((ServerID,       std::int32_t, "column:server_id;type:int(11);not null;index:server_id,priority:1;default:1"))
  ((LastID,         std::int64_t, "column:last_id;type:bigint(20);not null"))
  ((LastCreateTime, orm::Time,    "column:last_create_time;type:datetime;not null"))
  ((UpdatedAt,      orm::Time,    "column:updated_at;type:datetime;not null"))
  ((OrderWay,       std::int32_t, "column:order_way;type:int(11);not null;default:1")));

}  // namespace plindor::model
