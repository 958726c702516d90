// user_chapter_logs: one row per player, chapter and difficulty with its room and settled room.
// Declared only; updated_at is Unix seconds here. Record type; a plain value.
#pragma once

#include "plindor/platform/orm/meta.hpp"

namespace plindor::model {

PLINDOR_TABLE(UserChapterLog, "user_chapter_logs",
  ((ID,            std::uint64_t, "column:id;type:bigint(20) unsigned;primaryKey;autoIncrement:true"))
  ((UserID,        std::uint64_t, "column:user_id;type:bigint(20) unsigned;not null;uniqueIndex:user_chapter_dif,priority:1;"
                                  "index:user_chapter_idx,priority:1"))
  ((ServerID,      std::int32_t,  "column:server_id;type:int(11);not null;index:server_id,priority:1;default:1"))
  ((UserCreatedAt, std::uint32_t, "column:user_created_at;type:int(11) unsigned;not null;index:user_create_idx,priority:1"))
  ((ChapterID,     std::uint32_t, "column:chapter_id;type:int(11) unsigned;not null;uniqueIndex:user_chapter_dif,priority:2;"
                                  "index:user_chapter_idx,priority:2;index:user_create_idx,priority:2"))
  ((RoomID,        std::uint32_t, "column:room_id;type:int(11) unsigned;not null"))
  ((Difficulty,    std::int32_t,  "column:difficulty;type:int(11);not null;uniqueIndex:user_chapter_dif,priority:3"))
  ((UpdatedAt,     std::uint32_t, "column:updated_at;type:int(11) unsigned;not null"))
  ((SettleRoomID,  std::uint32_t, "column:settle_room_id;type:int(11) unsigned;not null")));

}  // namespace plindor::model
