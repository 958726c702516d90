// wxpay_iosorder: the iOS purchase orders on one game server, with the payment platform's order
// data. Record type; a plain value.
#pragma once

#include "plindor/platform/orm/meta.hpp"

namespace plindor::model {

// Describes one purchase row that carries two separate states, the text tradeState and the integer
// state, so a query must pick the one it means. outTradeNo has neither a unique key nor an index:
// a repeated number is accepted, and a search by it scans the table, while playerId is indexed.
// successTime is text and sorts as text, unlike the datetime create_time. Columns other than id
// may be NULL.
PLINDOR_TABLE(PayOrderIos, "wxpay_iosorder",
  ((ID,            std::int64_t, "column:id;type:bigint(20);primaryKey;autoIncrement:true"))
  ((PlayerID,      std::int64_t, "column:playerId;type:bigint(20);index:IDX_wxpay_iosorder_playerId,priority:1"))
  ((GoodsID,       std::int32_t, "column:goodsID;type:int(11)"))
  ((OpenID,        std::string,  "column:openId;type:varchar(255)"))
  ((OutTradeNo,    std::string,  "column:outTradeNo;type:varchar(100)"))
  ((Total,         std::int32_t, "column:total;type:int(11)"))
  ((TradeState,    std::string,  "column:tradeState;type:varchar(32)"))
  ((TransactionID, std::string,  "column:transactionId;type:varchar(255)"))
  ((PayerTotal,    std::int64_t, "column:payerTotal;type:bigint(20)"))
  ((SuccessTime,   std::string,  "column:successTime;type:varchar(255)"))
  ((PrepayID,      std::string,  "column:prepayId;type:varchar(255)"))
  ((State,         std::int32_t, "column:state;type:int(11)"))
  ((CreateTime,    orm::Time,    "column:create_time;type:datetime"))
  ((Platform,      std::int32_t, "column:platform;type:int(11)"))
  ((Phone,         std::int32_t, "column:phone;type:int(11)")));

}  // namespace plindor::model
