// report_day_event_basic: the players counted for one condition of report_events on a day, and
// how many of them came back 1 to 30 days later. The counter is Count_, keyed "count", so that
// its descriptor does not hide the statements' Count.
// Filled by the statistics job; the back end only reads it. date_sums_idx holds the filters and
// the counters, so the report's walk by date never reads the rows. Record type; a plain value.
#pragma once

#include "plindor/platform/orm/meta.hpp"

namespace plindor::model {

PLINDOR_TABLE(ReportDayEventBasic, "report_day_event_basic",
  ((ID,          std::uint64_t, "column:id;type:bigint(20) unsigned;primaryKey;autoIncrement:true"))
  ((Date,        std::string,   "column:date;type:date;not null;uniqueIndex:date,priority:1;index:flag_date_idx,priority:2;"
                                "index:date_sums_idx,priority:1"))
  ((ChannelID,   std::string,   "column:channel_id;type:varchar(128);uniqueIndex:date,priority:2;index:flag_date_idx,priority:4;default:0;"
                                "index:date_sums_idx,priority:4"))
  ((ServerID,    std::int32_t,  "column:server_id;type:int(11);not null;uniqueIndex:date,priority:3;index:server_id,priority:1;"
                                "index:flag_date_idx,priority:3;default:1;index:date_sums_idx,priority:2"))
  ((ConditionID, std::uint64_t, "column:condition_id;type:bigint(20) unsigned;not null;uniqueIndex:date,priority:4"))
  ((Name,        std::string,   "column:name;type:varchar(64);not null"))
  ((Count_,      std::uint64_t, "column:count;type:bigint(20) unsigned;not null;index:date_sums_idx,priority:5"))
  ((Active1Day,  std::uint64_t, "column:active_1_day;type:bigint(20) unsigned;not null;index:date_sums_idx,priority:6"))
  ((Active2Day,  std::uint64_t, "column:active_2_day;type:bigint(20) unsigned;not null;index:date_sums_idx,priority:7"))
  ((Active3Day,  std::uint64_t, "column:active_3_day;type:bigint(20) unsigned;not null;index:date_sums_idx,priority:8"))
  ((Active4Day,  std::uint64_t, "column:active_4_day;type:bigint(20) unsigned;not null;index:date_sums_idx,priority:9"))
  ((Active5Day,  std::uint64_t, "column:active_5_day;type:bigint(20) unsigned;not null;index:date_sums_idx,priority:10"))
  ((Active6Day,  std::uint64_t, "column:active_6_day;type:bigint(20) unsigned;not null;index:date_sums_idx,priority:11"))
  ((Active7Day,  std::uint64_t, "column:active_7_day;type:bigint(20) unsigned;not null;index:date_sums_idx,priority:12"))
  ((Active14Day, std::uint64_t, "column:active_14_day;type:bigint(20) unsigned;not null;index:date_sums_idx,priority:13"))
  ((Active30Day, std::uint64_t, "column:active_30_day;type:bigint(20) unsigned;not null;index:date_sums_idx,priority:14"))
  ((CreatedAt,   std::uint32_t, "column:created_at;type:int(10) unsigned;not null"))
  ((UpdatedAt,   std::uint32_t, "column:updated_at;type:int(10) unsigned;not null"))
  ((Flag,        std::int32_t,  "column:flag;type:int(11);index:flag_date_idx,priority:1;index:date_sums_idx,priority:3")));

}  // namespace plindor::model
