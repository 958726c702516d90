// advertisement_space: advertising positions; part of the schema only. Record type; a plain
// value.
#pragma once

#include "plindor/platform/orm/meta.hpp"

namespace plindor::model {

PLINDOR_TABLE(AdvertisementSpace, "advertisement_space",
  ((ID,         std::int64_t, "column:id;type:bigint(20);primaryKey;autoIncrement:true"))
  ((PositionID, std::int32_t, "column:position_id;type:int(11);not null"))
  ((Name,       std::string,  "column:name;type:varchar(255);not null"))
  ((CreatedAt,  orm::Time,    "column:created_at;type:datetime;not null"))
  ((UpdatedAt,  orm::Time,    "column:updated_at;type:datetime")));

}  // namespace plindor::model
