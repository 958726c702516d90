// changed_logs: one row per change of a player's coins or diamonds. Further tables whose names
// continue "changed_logs" hold more of them and are read together with it. Record type; a plain
// value. time_channel keeps the change-log list's count of a channel group in the index: the
// group's channels are most of a month's rows, which a look-up per row would read one by one.
#pragma once

#include "plindor/platform/orm/meta.hpp"

namespace plindor::model {

PLINDOR_TABLE(ChangedLog, "changed_logs",
  ((ID,         std::int64_t, "column:id;type:bigint(20);primaryKey;autoIncrement:true"))
  ((ChannelID,  std::string,  "column:channel_id;type:varchar(128);not null;index:time_channel,priority:2;default:0"))
  ((UserID,     std::int64_t, "column:user_id;type:bigint(20);not null;index:user_id,priority:1"))
  ((ServerID,   std::int32_t, "column:server_id;type:int(11);not null;index:server_id,priority:1;default:1"))
  ((Source,     std::int32_t, "column:source;type:int(11);not null;index:source,priority:1"))
  ((Coin,       std::int64_t, "column:coin;type:bigint(20);not null"))
  ((Diamond,    std::int64_t, "column:diamond;type:bigint(20);not null"))
  ((CoinSum,    std::int64_t, "column:coin_sum;type:bigint(20);not null"))
  ((DiamondSum, std::int64_t, "column:diamond_sum;type:bigint(20);not null"))
  ((Times,      std::int64_t, "column:times;type:bigint(20)"))
  ((Time,       std::int32_t, "column:time;type:int(11);not null;index:time,priority:1;index:time_channel,priority:1"))
  ((Date,       orm::Time,    "column:date;type:date")));

}  // namespace plindor::model
