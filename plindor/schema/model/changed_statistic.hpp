// changed_statistics: per channel, kind, source and day, the amount, count and players of the
// currency changes. Record type; a plain value.
#pragma once

#include "plindor/platform/orm/meta.hpp"

namespace plindor::model {

PLINDOR_TABLE(ChangedStatistic, "changed_statistics",
  ((ID,        std::int64_t, "column:id;type:bigint(20);primaryKey;autoIncrement:true"))
  ((ChannelID, std::string,  "column:channel_id;type:varchar(128);not null;uniqueIndex:channel_id,priority:1;default:0"))
  ((ServerID,  std::int32_t, "column:server_id;type:int(11);not null;index:server_id,priority:1;default:1"))
  ((Type,      std::int32_t, "column:type;type:int(11);not null;uniqueIndex:channel_id,priority:2;index:type_2,priority:1"))
  ((Source,    std::int32_t, "column:source;type:int(11);not null;uniqueIndex:channel_id,priority:3"))
  ((Amount,    std::int64_t, "column:amount;type:bigint(20);not null"))
  ((Players,   std::string,  "column:players;type:longtext;not null"))
  ((Counts,    std::int64_t, "column:counts;type:bigint(20);not null"))
  ((Date,      std::string,  "column:date;type:date;not null;uniqueIndex:channel_id,priority:4")));

}  // namespace plindor::model
