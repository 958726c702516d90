// event_config: tracked event codes by category; part of the schema only. `created_at` is Unix
// seconds, not a date-time. Record type; a plain value.
#pragma once

#include "plindor/platform/orm/meta.hpp"

namespace plindor::model {

PLINDOR_TABLE(EventConfig, "event_config",
  ((ID,        std::uint32_t, "column:id;type:int(11) unsigned;primaryKey;autoIncrement:true"))
  ((Name,      std::string,   "column:name;type:varchar(128);not null"))
  ((EventCode, std::uint32_t, "column:event_code;type:int(11) unsigned;not null"))
  ((Category,  std::string,   "column:category;type:enum('LOGIN','CHAPTER','ADV','GOODS','QUERY','_');not null;default:_"))
  ((CreatedAt, std::uint32_t, "column:created_at;type:int(11) unsigned;not null")));

}  // namespace plindor::model
