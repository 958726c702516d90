// buy_stamina: a player's stamina purchases, as the game keeps them; part of the schema only.
// Record type; a plain value.
#pragma once

#include "plindor/platform/orm/meta.hpp"

namespace plindor::model {

PLINDOR_TABLE(BuyStamina, "buy_stamina",
  ((ID,       std::int64_t, "column:id;type:bigint(20);primaryKey;autoIncrement:true"))
  ((Playerid, std::int64_t, "column:playerid;type:bigint(20);index:IDX_buy_stamina_playerid,priority:1"))
  ((Stamina,  std::string,  "column:stamina;type:text"))
  ((AllGoods, std::string,  "column:allGoods;type:text")));

}  // namespace plindor::model
