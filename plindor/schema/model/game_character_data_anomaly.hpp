// game_character_data_anomaly: anomalies found in a character's data in a chapter room, the data
// as JSON text; part of the schema only. Record type; a plain value.
#pragma once

#include "plindor/platform/orm/meta.hpp"

namespace plindor::model {

PLINDOR_TABLE(GameCharacterDataAnomaly, "game_character_data_anomaly",
  ((ID,            std::int64_t, "column:id;type:bigint(20);primaryKey;autoIncrement:true"))
  ((ServerID,      std::int32_t, "column:server_id;type:int(11);not null;index:game_data_anomaly_server_id_index,priority:1;"
                                 "index:game_data_anomaly_server_id_user_id_index,priority:1"))
  ((UserID,        std::int64_t, "column:user_id;type:bigint(20);not null;index:game_data_anomaly_server_id_user_id_index,priority:2;"
                                 "index:game_data_anomaly_user_id_index,priority:1"))
  ((ChapterID,     std::int32_t, "column:chapter_id;type:int(11);not null;index:game_data_anomaly_chapter_id_index,priority:1;"
                                 "index:game_data_anomaly_chapter_id_room_id_index,priority:1"))
  ((RoomID,        std::int32_t, "column:room_id;type:int(11);not null;index:game_data_anomaly_chapter_id_room_id_index,priority:2"))
  ((Level,         std::int32_t, "column:level;type:int(11);not null"))
  ((Key,           std::string,  "column:key;type:varchar(255);not null"))
  ((CharacterData, std::string,  "column:character_data;type:json;not null"))
  ((CreatedAt,     orm::Time,    "column:created_at;type:datetime;not null")));

}  // namespace plindor::model
