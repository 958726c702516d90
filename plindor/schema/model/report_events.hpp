// report_events: the conditions that report_day_event_basic counts, one row each, without day,
// channel or server.
// Filled by the statistics job; the back end only reads it. Record type; a plain value.
#pragma once

#include "plindor/platform/orm/meta.hpp"

namespace plindor::model {

PLINDOR_TABLE(ReportEvent, "report_events",
  ((ID,         std::uint64_t, "column:id;type:bigint(20) unsigned;primaryKey;autoIncrement:true"))
  ((EventID,    std::uint64_t, "column:event_id;type:bigint(20) unsigned;not null"))
  ((EventName,  std::string,   "column:event_name;type:varchar(64)"))
  ((ChapterID,  std::uint64_t, "column:chapter_id;type:bigint(20) unsigned;not null"))
  ((Extra,      std::string,   "column:extra;type:varchar(64)"))
  ((RoomID,     std::uint64_t, "column:room_id;type:bigint(20) unsigned;not null"))
  ((Difficulty, std::int64_t,  "column:difficulty;type:bigint(20);not null")));

}  // namespace plindor::model
