// orders: every payment order of every player, money in yuan; filled from outside. Only status
// 1 counts as paid (plindor/schema/orders.hpp). The paid_* indexes cover the payment reports: the
// paying days and their takings, the cohorts by registration time, the ranking by player.
// player_created lets the totals of a set of players (the channel filter) read the index alone,
// one look-up per player, with or without a time range.
// export_rows holds what the export writes, newest first per flag: a range of days is read from
// the index alone, where the rows of a few days lie scattered over the whole table.
// Record type; a plain value.
#pragma once

#include "plindor/platform/orm/meta.hpp"

namespace plindor::model {

PLINDOR_TABLE(Order, "orders",
  ((ID,            std::int64_t, "column:id;type:bigint(20);primaryKey;autoIncrement:true;index:export_rows,priority:3"))
  ((Platform,      std::int32_t, "column:platform;type:smallint(6);not null;default:1;index:paid_days,priority:6;"
                                 "index:paid_cohorts,priority:6;index:paid_ranking,priority:5;index:export_rows,priority:6"))
  ((RelatID,       std::int32_t, "column:relat_id;type:int(11);not null;uniqueIndex:relat_id,priority:1"))
  ((PaymentType,   std::int32_t, "column:payment_type;type:smallint(6);not null;default:1"))
  ((PlayerID,      std::int64_t, "column:player_id;type:bigint(20);not null;index:player_id,priority:1;"
                                 "uniqueIndex:relat_id,priority:2;index:paid_days,priority:5;"
                                 "index:paid_cohorts,priority:5;index:paid_ranking,priority:2;index:player_created,priority:1;"
                                 "index:export_rows,priority:7"))
  ((ServerID,      std::int32_t, "column:server_id;type:int(11);not null;default:1;index:server_id,priority:1;"
                                 "index:paid_ranking,priority:6;index:export_rows,priority:8"))
  ((GoodsID,       std::int32_t, "column:goods_id;type:int(11);not null;index:export_rows,priority:9"))
  ((OrderSn,       std::string,  "column:order_sn;type:varchar(255);not null;index:export_rows,priority:11"))
  ((OutTradeNo,    std::string,  "column:out_trade_no;type:varchar(255);index:export_rows,priority:12"))
  ((Money,         double,       "column:money;type:decimal(10,2);not null;index:flag_created_at,priority:4;"
                                 "index:paid_days,priority:7;index:paid_cohorts,priority:7;index:paid_ranking,priority:4;"
                                 "index:player_created,priority:5;index:export_rows,priority:5"))
  ((IsNew,         std::int32_t, "column:is_new;type:smallint(6);not null"))
  ((Status,        std::int32_t, "column:status;type:int(11);not null;index:flag_created_at,priority:3;"
                                 "index:paid_days,priority:1;index:paid_cohorts,priority:1;index:paid_ranking,priority:1;"
                                 "index:player_created,priority:4;index:export_rows,priority:4"))
  ((Date,          std::string,  "column:date;type:date;not null;index:date,priority:1;index:flag_created_at,priority:5;"
                                 "index:paid_days,priority:3;index:paid_cohorts,priority:4"))
  ((PayAt,         orm::Time,    "column:pay_at;type:datetime;index:export_rows,priority:10"))
  ((CreatedAt,     orm::Time,    "column:created_at;type:datetime;index:created_at,priority:1;"
                                 "index:flag_created_at,priority:2;index:paid_days,priority:4;index:paid_ranking,priority:3;"
                                 "index:export_rows,priority:2;index:player_created,priority:3"))
  ((ChannelID,     std::string,  "column:channel_id;type:varchar(128);default:0;index:channel_id,priority:1"))
  ((UserCreatedAt, std::int32_t, "column:user_created_at;type:int(11);index:user_created_at,priority:1;"
                                 "index:paid_cohorts,priority:3"))
  ((Flag,          std::int32_t, "column:flag;type:int(11);index:flag_created_at,priority:1;index:paid_days,priority:2;"
                                 "index:paid_cohorts,priority:2;index:player_created,priority:2;index:export_rows,priority:1")));

}  // namespace plindor::model
