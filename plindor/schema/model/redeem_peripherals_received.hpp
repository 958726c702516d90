// redeem_peripherals_received: which open id received which code of a campaign, one row per
// receipt (`created_at` in Unix seconds). `openid` is as wide as the open ids of the other
// receipt table, so the partners' longer open ids fit. Record type; a plain value.
#pragma once

#include "plindor/platform/orm/meta.hpp"

namespace plindor::model {

PLINDOR_TABLE(RedeemPeripheralsReceived, "redeem_peripherals_received",
  ((ID,        std::int64_t, "column:id;type:bigint(20);primaryKey;autoIncrement:true"))
  ((Sn,        std::string,  "column:sn;type:varchar(128);not null;index:sn,priority:1"))
  ((Cid,       std::int64_t, "column:cid;type:bigint(20);not null"))
  ((Openid,    std::string,  "column:openid;type:varchar(128);not null;index:sn,priority:2;index:openid,priority:1"))
  ((CreatedAt, std::int64_t, "column:created_at;type:bigint(20);not null")));

}  // namespace plindor::model
