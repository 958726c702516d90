// chapter_logs: chapter tracking events, one table per chapter (chapter_logs_<id>); events 12 and
// 13 live in chapter_logs_user_details. Record type; a plain value.
#pragma once

#include "plindor/platform/orm/meta.hpp"

namespace plindor::model {

// The table name given here is only the base name; ChapterInfo picks the table a row belongs to.
// With ChapterID 7, event 3 belongs in chapter_logs_7 and event 12 in chapter_logs_user_details.
// ID counts up separately in each table, so it identifies a row only together with its table. The
// five-part index starts with user_created_at, then event_at, so it helps queries that fix or
// bound the registration time first. The per-chapter tables are created from a separate layout in
// chapter_log_table.cpp, so a field added here needs a column of the same name there.
PLINDOR_TABLE(ChapterLog, "chapter_logs",
  ((ID,            std::uint64_t, "column:id;type:bigint(20) unsigned;primaryKey;autoIncrement:true"))
  ((ChannelID,     std::string,   "column:channel_id;type:varchar(128);index:channel_id,priority:1;default:0"))
  ((Flag,          std::int32_t,  "column:flag;type:int(11)"))
  ((UserID,        std::uint64_t, "column:user_id;type:bigint(20) unsigned;not null"))
  ((ServerID,      std::int32_t,  "column:server_id;type:int(11);not null;index:server_id,priority:1;default:1"))
  ((EventID,       std::uint32_t, "column:event_id;type:int(11) unsigned;not null;index:event_id_event_at_idx,priority:1"))
  ((ChapterID,     std::uint32_t, "column:chapter_id;type:int(11) unsigned;not null;"
                                  "index:user_at_event_at_chapter_diff_room_id_idx,priority:3"))
  ((RoomID,        std::int64_t,  "column:room_id;type:bigint(20);not null;"
                                  "index:user_at_event_at_chapter_diff_room_id_idx,priority:5"))
  ((UserCreatedAt, std::uint32_t, "column:user_created_at;type:int(11) unsigned;not null;"
                                  "index:user_at_event_at_chapter_diff_room_id_idx,priority:1"))
  ((EventAt,       std::uint32_t, "column:event_at;type:int(11) unsigned;not null;index:event_id_event_at_idx,priority:2;"
                                  "index:user_at_event_at_chapter_diff_room_id_idx,priority:2;index:event_at_idx,priority:1"))
  ((Extra,         std::string,   "column:extra;type:varchar(4096)"))
  ((Token,         std::string,   "column:token;type:char(64)"))
  ((Difficulty,    std::int32_t,  "column:difficulty;type:int(11);index:user_at_event_at_chapter_diff_room_id_idx,priority:4"))
  ((EventAtNs,     std::uint64_t, "column:event_at_ns;type:bigint(20) unsigned")),
  // The physical table of this row: chapter_logs_user_details for events 12 and 13, else
  // chapter_logs_<ChapterID>.
  std::string ChapterInfo() const;);

}  // namespace plindor::model
