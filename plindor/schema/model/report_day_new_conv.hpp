// report_day_new_conv: players (_users) and times (_count) at each step of the new-player
// guide, per day, channel and server.
// Filled by the statistics job; the back end only reads it. Record type; a plain value.
#pragma once

#include "plindor/platform/orm/meta.hpp"

namespace plindor::model {

// Maps one row to eight guide steps, three wear, one first chapter and four intensify, each held
// twice, as a `_users` and a `_count` column, so a new step needs both. The `date` index runs
// date, channel, server and is not unique: it serves filters that start with the date, and it does
// not stop a second row for the same three values, so a reader should sum rows instead of
// expecting one. Filters on channel or server alone have their own indexes. The sixteen counters
// are not null and unsigned; subtracting a larger step from a smaller one wraps, as 3 - 5 gives
// 18446744073709551614, so compare or convert before taking a drop-off.
PLINDOR_TABLE(ReportDayNewConv, "report_day_new_conv",
  ((ID,                std::uint64_t, "column:id;type:bigint(20) unsigned;primaryKey;autoIncrement:true"))
  ((Date,              std::string,   "column:date;type:date;not null;index:date,priority:1"))
  ((ChannelID,         std::string,   "column:channel_id;type:varchar(128);index:channel_id,priority:1;index:date,priority:2;default:0"))
  ((ServerID,          std::int32_t,  "column:server_id;type:int(11);not null;index:date,priority:3;index:server_id,priority:1;default:1"))
  ((Wear1Users,        std::uint64_t, "column:wear1_users;type:bigint(20) unsigned;not null"))
  ((Wear2Users,        std::uint64_t, "column:wear2_users;type:bigint(20) unsigned;not null"))
  ((Wear3Users,        std::uint64_t, "column:wear3_users;type:bigint(20) unsigned;not null"))
  ((FirstChapterUsers, std::uint64_t, "column:first_chapter_users;type:bigint(20) unsigned;not null"))
  ((Intensify1Users,   std::uint64_t, "column:intensify1_users;type:bigint(20) unsigned;not null"))
  ((Intensify2Users,   std::uint64_t, "column:intensify2_users;type:bigint(20) unsigned;not null"))
  ((Intensify3Users,   std::uint64_t, "column:intensify3_users;type:bigint(20) unsigned;not null"))
  ((Intensify4Users,   std::uint64_t, "column:intensify4_users;type:bigint(20) unsigned;not null"))
  ((Wear1Count,        std::uint64_t, "column:wear1_count;type:bigint(20) unsigned;not null"))
  ((Wear2Count,        std::uint64_t, "column:wear2_count;type:bigint(20) unsigned;not null"))
  ((Wear3Count,        std::uint64_t, "column:wear3_count;type:bigint(20) unsigned;not null"))
  ((FirstChapterCount, std::uint64_t, "column:first_chapter_count;type:bigint(20) unsigned;not null"))
  ((Intensify1Count,   std::uint64_t, "column:intensify1_count;type:bigint(20) unsigned;not null"))
  ((Intensify2Count,   std::uint64_t, "column:intensify2_count;type:bigint(20) unsigned;not null"))
  ((Intensify3Count,   std::uint64_t, "column:intensify3_count;type:bigint(20) unsigned;not null"))
  ((Intensify4Count,   std::uint64_t, "column:intensify4_count;type:bigint(20) unsigned;not null")));

}  // namespace plindor::model
