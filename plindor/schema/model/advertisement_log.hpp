// advertisement_logs: one row per advertising event of a player at an ad placement (1 shown,
// 2 clicked, 4 reward granted). Record type; a plain value. event_server_at_idx covers the
// day's details, read per (event, server) range of event times; event_user_at_server_idx covers
// the reward ranking, grouped by player in index order; event_at_user_idx covers the ranking of
// a short range of event times.
#pragma once

#include "plindor/platform/orm/meta.hpp"

namespace plindor::model {

PLINDOR_TABLE(AdvertisementLog, "advertisement_logs",
  ((ID,            std::uint64_t, "column:id;type:bigint(20) unsigned;primaryKey;autoIncrement:true"))
  ((UserID,        std::uint64_t, "column:user_id;type:bigint(20) unsigned;not null;uniqueIndex:user_p_e_at_idx,priority:1;"
                                  "index:event_server_at_idx,priority:4;index:event_user_at_server_idx,priority:2;"
                                  "index:event_at_user_idx,priority:3"))
  ((ServerID,      std::int32_t,  "column:server_id;type:int(11);not null;index:server_id,priority:1;default:1;"
                                  "index:event_server_at_idx,priority:2;index:event_user_at_server_idx,priority:4"))
  ((PositionID,    std::uint32_t, "column:position_id;type:int(11) unsigned;not null;uniqueIndex:user_p_e_at_idx,priority:2;"
                                  "index:postion_id_event_id_at,priority:1;index:event_server_at_idx,priority:5"))
  ((ChapterID,     std::int32_t,  "column:chapter_id;type:int(11);not null"))
  ((EventID,       std::uint32_t, "column:event_id;type:int(11) unsigned;not null;uniqueIndex:user_p_e_at_idx,priority:3;"
                                  "index:postion_id_event_id_at,priority:2;index:event_server_at_idx,priority:1;"
                                  "index:event_user_at_server_idx,priority:1;index:event_at_user_idx,priority:1"))
  ((EventAt,       std::uint32_t, "column:event_at;type:int(11) unsigned;not null;uniqueIndex:user_p_e_at_idx,priority:4;"
                                  "index:postion_id_event_id_at,priority:3;index:event_at,priority:1;index:event_server_at_idx,priority:3;"
                                  "index:event_user_at_server_idx,priority:3;index:event_at_user_idx,priority:2"))
  ((UserCreatedAt, std::uint32_t, "column:user_created_at;type:int(11) unsigned;not null;index:event_server_at_idx,priority:6"))
  ((Extra,         std::string,   "column:extra;type:varchar(512)"))
  ((Flag,          std::int32_t,  "column:flag;type:int(11)"))
  ((ChannelID,     std::string,   "column:channel_id;type:varchar(128);index:channel_id,priority:1;default:0")));

}  // namespace plindor::model
