// redeem_received: receipts of codes by player; part of the schema only. Record type; a plain
// value.
#pragma once

#include "plindor/platform/orm/meta.hpp"

namespace plindor::model {

PLINDOR_TABLE(RedeemReceived, "redeem_received",
  ((ID,        std::int64_t, "column:id;type:bigint(20);primaryKey;autoIncrement:true"))
  ((Cid,       std::int64_t, "column:cid;type:bigint(20);not null;index:cid,priority:1"))
  ((Playerid,  std::int64_t, "column:playerid;type:bigint(20);not null"))
  ((Openid,    std::string,  "column:openid;type:varchar(128);not null"))
  ((CreatedAt, std::int64_t, "column:created_at;type:bigint(20);not null")));

}  // namespace plindor::model
