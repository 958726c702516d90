// chapter_logs_user_details: detail rows of chapter events, kept in monthly tables
// (chapter_logs_user_details_<yyyymm>). Record type; a plain value. chapter_difficulty_event_at
// serves the battle-log list filtered by chapter and mode: its count stays in the index and its
// page walks the index newest first.
#pragma once

#include "plindor/platform/orm/meta.hpp"

namespace plindor::model {

PLINDOR_TABLE(ChapterLogsUserDetail, "chapter_logs_user_details",
  ((ID,            std::uint64_t, "column:id;type:bigint(20) unsigned;primaryKey;autoIncrement:true"))
  ((UserID,        std::uint64_t, "column:user_id;type:bigint(20) unsigned;not null;index:user_id,priority:1"))
  ((ServerID,      std::int32_t, "column:server_id;type:int(11);not null;index:server_id,priority:1;default:1"))
  ((EventID,       std::uint32_t, "column:event_id;type:int(11) unsigned;not null;index:event_id_event_at_idx,priority:1"))
  ((ChapterID,     std::uint32_t, "column:chapter_id;type:int(11) unsigned;not null;"
                                 "index:user_at_event_at_chapter_diff_room_id_idx,priority:3;index:chapter_difficulty_event_at,priority:1"))
  ((RoomID,        std::int32_t, "column:room_id;type:int(11);not null;"
                                 "index:user_at_event_at_chapter_diff_room_id_idx,priority:5"))
  ((UserCreatedAt, std::uint32_t, "column:user_created_at;type:int(11) unsigned;not null;"
                                 "index:user_at_event_at_chapter_diff_room_id_idx,priority:1"))
  ((EventAt,       std::uint32_t, "column:event_at;type:int(11) unsigned;not null;index:event_id_event_at_idx,priority:2;"
                                 "index:user_at_event_at_chapter_diff_room_id_idx,priority:2;index:event_at_idx,priority:1;"
                                 "index:chapter_difficulty_event_at,priority:3"))
  ((Extra,         std::string,  "column:extra;type:longtext;index:extra_idx,length:128"))
  ((Token,         std::string,  "column:token;type:char(64)"))
  ((Difficulty,    std::int32_t, "column:difficulty;type:int(11);index:user_at_event_at_chapter_diff_room_id_idx,priority:4;"
                                 "index:chapter_difficulty_event_at,priority:2"))
  ((EventAtNs,     std::uint64_t, "column:event_at_ns;type:bigint(20) unsigned")),
  // The monthly table of this row, by EventAt in the process zone; the base table when 0.
  std::string TimeInfo() const;);

}  // namespace plindor::model
