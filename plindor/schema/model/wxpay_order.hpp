// wxpay_order: the game's purchase orders on one game server; a reissue sets `state` 8
// (plindor/schema/game_orders.hpp). Record type; a plain value.
#pragma once

#include "plindor/platform/orm/meta.hpp"

namespace plindor::model {

PLINDOR_TABLE(WxpayOrder, "wxpay_order",
  ((ID,         std::int64_t, "column:id;type:bigint(20);primaryKey;autoIncrement:true"))
  ((Playerid,   std::int64_t, "column:playerid;type:bigint(20);index:IDX_wxpay_order_playerid,priority:1"))
  ((Platform,   std::int32_t, "column:platform;type:int(11)"))
  ((GoodsID,    std::int32_t, "column:goodsId;type:int(11)"))
  ((OrderID,    std::string,  "column:orderId;type:varchar(255)"))
  ((State,      std::int32_t, "column:state;type:int(11)"))
  ((CreateTime, orm::Time,    "column:create_time;type:datetime"))
  ((Method,     std::int32_t, "column:method;type:int(11)"))
  ((Price,      std::int64_t, "column:price;type:bigint(20)")));

}  // namespace plindor::model
