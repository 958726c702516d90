// customer_service_chat_log: one row per line of a player's conversation with customer service.
// Record type; a plain value.
#pragma once

#include "plindor/platform/orm/meta.hpp"

namespace plindor::model {

PLINDOR_TABLE(CustomerServiceChatLog, "customer_service_chat_log",
  ((ID,         std::int64_t, "column:id;type:bigint(20);primaryKey;autoIncrement:true"))
  ((Type,       std::int32_t, "column:type;type:int(11);not null;default:1"))
  ((AccID,      std::int64_t, "column:acc_id;type:bigint(20);not null"))
  ((OpenID,     std::string,  "column:open_id;type:varchar(100);not null"))
  ((PlayerName, std::string,  "column:player_name;type:varchar(50);not null"))
  ((Text,       std::string,  "column:text;type:longtext;not null"))
  ((Time,       orm::Time,    "column:time;type:datetime;not null"))
  ((CreatedAt,  orm::Time,    "column:created_at;type:datetime;not null")));

}  // namespace plindor::model
