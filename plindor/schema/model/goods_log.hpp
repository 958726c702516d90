// goods_logs: one row per event on a shop goods position. Declared only. Record type; a plain
// value.
#pragma once

#include "plindor/platform/orm/meta.hpp"

namespace plindor::model {

// Records one goods event per row and serves lookups through a three-part index ordered position,
// event, event time. A query for position 5 and event 2 over a range of EventAt can use all three
// parts, while one on the event alone cannot seek in it. UserID has no index. The index name is
// spelled postion, and index hints must match it.
PLINDOR_TABLE(GoodsLog, "goods_logs",
  ((ID,            std::uint64_t, "column:id;type:bigint(20) unsigned;primaryKey;autoIncrement:true"))
  ((UserID,        std::uint64_t, "column:user_id;type:bigint(20) unsigned;not null"))
  ((ServerID,      std::int32_t,  "column:server_id;type:int(11);not null;index:server_id,priority:1;default:1"))
  ((PositionID,    std::uint32_t, "column:position_id;type:int(11) unsigned;not null;index:postion_event_id_at_idx,priority:1"))
  ((GoodType,      std::uint32_t, "column:good_type;type:int(11) unsigned;not null"))
  ((EventID,       std::uint32_t, "column:event_id;type:int(11) unsigned;not null;index:postion_event_id_at_idx,priority:2"))
  ((EventAt,       std::uint32_t, "column:event_at;type:int(11) unsigned;not null;index:postion_event_id_at_idx,priority:3"))
  ((UserCreatedAt, std::uint32_t, "column:user_created_at;type:int(11) unsigned;not null"))
  ((Extra,         std::string,   "column:extra;type:varchar(512)")));

}  // namespace plindor::model
