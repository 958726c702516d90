// report_day_adv_summ: the day's ad rewards over all players, then split into players who
// registered that day and earlier ones. No unique key: one day, channel and server may have
// several rows.
// Filled by the statistics job; the back end only reads it. date_sums_idx holds every column, so
// the summary's walk by date never reads the rows. Record type; a plain value.
#pragma once

#include "plindor/platform/orm/meta.hpp"

namespace plindor::model {

PLINDOR_TABLE(ReportDayAdvSumm, "report_day_adv_summ",
  ((ID,          std::uint64_t, "column:id;type:bigint(20) unsigned;primaryKey;autoIncrement:true"))
  ((Date,        std::string,   "column:date;type:date;not null;index:date_2,priority:1;index:date_sums_idx,priority:1"))
  ((ChannelID,   std::string,   "column:channel_id;type:varchar(128);default:0;index:date_sums_idx,priority:4"))
  ((ServerID,    std::int32_t,  "column:server_id;type:int(11);not null;index:server_id,priority:1;default:1;"
                                "index:date_sums_idx,priority:2"))
  ((Flag,        std::int32_t,  "column:flag;type:int(11);index:date_sums_idx,priority:3"))
  ((RewardTimes, std::uint64_t, "column:reward_times;type:bigint(20) unsigned;not null;index:date_sums_idx,priority:5"))
  ((RewardUsers, std::uint64_t, "column:reward_users;type:bigint(20) unsigned;not null;index:date_sums_idx,priority:6"))
  ((NewTimes,    std::uint64_t, "column:new_times;type:bigint(20) unsigned;not null;index:date_sums_idx,priority:7"))
  ((NewUsers,    std::uint64_t, "column:new_users;type:bigint(20) unsigned;not null;index:date_sums_idx,priority:8"))
  ((OldTimes,    std::uint64_t, "column:old_times;type:bigint(20) unsigned;not null;index:date_sums_idx,priority:9"))
  ((OldUsers,    std::uint64_t, "column:old_users;type:bigint(20) unsigned;not null;index:date_sums_idx,priority:10")));

}  // namespace plindor::model
