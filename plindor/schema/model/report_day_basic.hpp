// report_day_basic: the day's new, valid, active and old players of one channel, server and
// flag, with their online time and retention counters.
// Filled by the statistics job; the back end only reads it. Record type; a plain value.
#pragma once

#include "plindor/platform/orm/meta.hpp"

namespace plindor::model {

// Holds one day's player counts and durations, with two indexes over the same four dimensions. The
// priority numbers set the key order, not the field order: the unique key runs date, channel,
// server, flag, although Flag is declared before ServerID. channel_id and flag may be NULL, and
// MySQL lets rows with a NULL in a unique key repeat. server_flag_date_idx suits a fixed server
// and flag over a date range: server 1, flag 0 and seven days form one contiguous stretch.
// valid_count, valid_duration and c1 to c30 may be NULL, so sums across columns need a fallback
// such as COALESCE.
PLINDOR_TABLE(ReportDayBasic, "report_day_basic",
  ((ID,             std::uint64_t, "column:id;type:bigint(20) unsigned;primaryKey;autoIncrement:true"))
  ((Date,           std::string,   "column:date;type:date;not null;uniqueIndex:date,priority:1;index:server_flag_date_idx,priority:3"))
  ((ChannelID,      std::string,   "column:channel_id;type:varchar(128);uniqueIndex:date,priority:2;index:channel_id,priority:1;"
                                   "index:server_flag_date_idx,priority:4;default:0"))
  ((Flag,           std::int32_t,  "column:flag;type:int(11);uniqueIndex:date,priority:4;index:server_flag_date_idx,priority:2"))
  ((ServerID,       std::int32_t,  "column:server_id;type:int(11);not null;uniqueIndex:date,priority:3;index:server_id,priority:1;"
                                   "index:server_flag_date_idx,priority:1;default:1"))
  ((NewCount,       std::uint64_t, "column:new_count;type:bigint(20) unsigned;not null"))
  ((ValidCount,     std::uint64_t, "column:valid_count;type:bigint(20) unsigned"))
  ((ActiveCount,    std::uint64_t, "column:active_count;type:bigint(20) unsigned;not null"))
  ((OldCount,       std::uint64_t, "column:old_count;type:bigint(20) unsigned;not null"))
  ((NewDuration,    std::uint64_t, "column:new_duration;type:bigint(20) unsigned;not null"))
  ((ValidDuration,  std::uint64_t, "column:valid_duration;type:bigint(20) unsigned"))
  ((ActiveDuration, std::uint64_t, "column:active_duration;type:bigint(20) unsigned;not null"))
  ((Active1Day,     std::uint64_t, "column:active_1_day;type:bigint(20) unsigned;not null"))
  ((Active2Day,     std::uint64_t, "column:active_2_day;type:bigint(20) unsigned;not null"))
  ((Active3Day,     std::uint64_t, "column:active_3_day;type:bigint(20) unsigned;not null"))
  ((Active4Day,     std::uint64_t, "column:active_4_day;type:bigint(20) unsigned;not null"))
  ((Active5Day,     std::uint64_t, "column:active_5_day;type:bigint(20) unsigned;not null"))
  ((Active6Day,     std::uint64_t, "column:active_6_day;type:bigint(20) unsigned;not null"))
  ((Active7Day,     std::uint64_t, "column:active_7_day;type:bigint(20) unsigned;not null"))
  ((Active14Day,    std::uint64_t, "column:active_14_day;type:bigint(20) unsigned;not null"))
  ((Active30Day,    std::uint64_t, "column:active_30_day;type:bigint(20) unsigned;not null"))
  ((C1,             std::int64_t,  "column:c1;type:bigint(20)"))
  ((C2,             std::int64_t,  "column:c2;type:bigint(20)"))
  ((C3,             std::int64_t,  "column:c3;type:bigint(20)"))
  ((C4,             std::int64_t,  "column:c4;type:bigint(20)"))
  ((C5,             std::int64_t,  "column:c5;type:bigint(20)"))
  ((C6,             std::int64_t,  "column:c6;type:bigint(20)"))
  ((C7,             std::int64_t,  "column:c7;type:bigint(20)"))
  ((C14,            std::int64_t,  "column:c14;type:bigint(20)"))
  ((C30,            std::int64_t,  "column:c30;type:bigint(20)"))
  ((CreatedAt,      std::uint32_t, "column:created_at;type:int(10) unsigned;not null"))
  ((UpdatedAt,      std::uint32_t, "column:updated_at;type:int(10) unsigned;not null")));

}  // namespace plindor::model
