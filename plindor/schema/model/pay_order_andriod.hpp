// virtualpayorder: game-currency wallet payments of Android players on one game server, with
// the wallet's figures; part of the schema only. Record type; a plain value.
#pragma once

#include "plindor/platform/orm/meta.hpp"

namespace plindor::model {

// Binds the record to the virtualpayorder table, keyed by an auto-increment id. No column names
// the game server, so rows gathered from several servers need it added by the reader, and their
// ids may collide. The index on playerid is the sole secondary one: a search by billNo scans the
// table, and nothing refuses a second row with the same billNo. Apart from id and payMethod, which
// falls back to 1, the columns may be NULL.
PLINDOR_TABLE(PayOrderAndriod, "virtualpayorder",
  ((ID,           std::int64_t, "column:id;type:bigint(20);primaryKey;autoIncrement:true"))
  ((Playerid,     std::int64_t, "column:playerid;type:bigint(20);index:IDX_virtualpayorder_playerid,priority:1"))
  ((Balance,      std::int32_t, "column:balance;type:int(11)"))
  ((GenBalance,   std::int32_t, "column:genBalance;type:int(11)"))
  ((SaveSum,      std::int32_t, "column:saveSum;type:int(11)"))
  ((SaveAmt,      std::int32_t, "column:saveAmt;type:int(11)"))
  ((CostSum,      std::int32_t, "column:costSum;type:int(11)"))
  ((PresentSum,   std::int32_t, "column:presentSum;type:int(11)"))
  ((Operation,    std::string,  "column:operation;type:varchar(255)"))
  ((BillNo,       std::string,  "column:billNo;type:varchar(255)"))
  ((PayedBalance, std::int32_t, "column:payedBalance;type:int(11)"))
  ((UsedGenAmt,   std::int32_t, "column:usedGenAmt;type:int(11)"))
  ((State,        std::int32_t, "column:state;type:int(11)"))
  ((GoodsID,      std::int64_t, "column:goodsId;type:bigint(20)"))
  ((Platform,     std::int64_t, "column:platform;type:bigint(20)"))
  ((PayMethod,    std::int32_t, "column:payMethod;type:int(11);not null;default:1"))
  ((CreateTime,   orm::Time,    "column:create_time;type:datetime")));

}  // namespace plindor::model
