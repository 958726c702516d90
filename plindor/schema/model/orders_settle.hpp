// orders_settle: one row per balance settlement an operator ran against a payment platform's
// wallet, whatever the pay call's outcome: status 1 when it paid or gave no answer (it may have
// paid), 2 when it failed. Record type; a plain value.
#pragma once

#include "plindor/platform/orm/meta.hpp"

namespace plindor::model {

PLINDOR_TABLE(OrdersSettle, "orders_settle",
  ((ID,        std::int64_t, "column:id;type:bigint(20);primaryKey;autoIncrement:true"))
  ((Type,      std::int32_t, "column:type;type:smallint(6);not null;default:1"))
  ((UserID,    std::int64_t, "column:user_id;type:bigint(20);not null;index:user_id,priority:1"))
  ((Openid,    std::string,  "column:openid;type:varchar(255)"))
  ((Balance,   std::int32_t, "column:balance;type:int(11);not null"))
  ((Remark,    std::string,  "column:remark;type:varchar(512);not null"))
  ((OrderSn,   std::string,  "column:order_sn;type:varchar(255);not null"))
  ((CreatedBy, std::int64_t, "column:created_by;type:bigint(20);not null"))
  ((Status,    std::int32_t, "column:status;type:int(11);not null"))
  ((Response,  std::string,  "column:response;type:mediumtext"))
  ((Error,     std::string,  "column:error;type:mediumtext"))
  ((CreatedAt, orm::Time,    "column:created_at;type:datetime;not null")));

}  // namespace plindor::model
