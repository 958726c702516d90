// channel: the acquisition channels, in the back-end database. Rows come from outside; the back
// end only renames them. Record type; a plain value.
#pragma once

#include "plindor/platform/orm/meta.hpp"

namespace plindor::model {

PLINDOR_TABLE(Channel, "channel",
  ((ID,        std::uint64_t, "column:id;type:bigint(20) unsigned;primaryKey;autoIncrement:true"))
  ((Type,      std::int32_t,  "column:type;type:int(11);index:type,priority:1;default:1"))
  ((ChannelID, std::string,   "column:channel_id;type:varchar(128);index:channel_id,priority:1;default:0"))
  ((Name,      std::string,   "column:name;type:varchar(128);not null"))
  ((UpdatedAt, orm::Time,     "column:updated_at;type:datetime;not null"))
  ((CreatedAt, orm::Time,     "column:created_at;type:datetime;not null")));

}  // namespace plindor::model
