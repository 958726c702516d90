// client_data: per-player data the game client keeps on the server; part of the schema only.
// Record type; a plain value.
#pragma once

#include "plindor/platform/orm/meta.hpp"

namespace plindor::model {

PLINDOR_TABLE(ClientDatum, "client_data",
  ((ID,        std::int64_t, "column:id;type:bigint(20);primaryKey;autoIncrement:true"))
  ((Playerid,  std::int64_t, "column:playerid;type:bigint(20);index:IDX_client_data_playerid,priority:1"))
  ((Videogift, std::string,  "column:videogift;type:text"))
  ((CoinGifts, std::string,  "column:coinGifts;type:text"))
  ((RoleRand,  std::string,  "column:roleRand;type:text"))
  ((Boxs,      std::string,  "column:boxs;type:text")));

}  // namespace plindor::model
