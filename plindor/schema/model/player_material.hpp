// player_material: the material state of the players of one game server, by player id. Record
// type; a plain value.
#pragma once

#include "plindor/platform/orm/meta.hpp"

namespace plindor::model {

// Lays out a wide row per player in which two balances and two integer settings are plain numbers
// and the rest of the state sits in text columns. The index on playerid is not unique, so the
// schema itself does not hold a player to one row. passRoom and treasures are text here but json
// in player_cache, so the database does not check their syntax in this table. Text columns make
// whole-row reads heavy; name just the columns needed when reading many players.
PLINDOR_TABLE(PlayerMaterial, "player_material",
  ((ID,            std::int64_t, "column:id;type:bigint(20);primaryKey;autoIncrement:true"))
  ((Playerid,      std::int64_t, "column:playerid;type:bigint(20);index:IDX_player_material_playerid,priority:1"))
  ((Coin,          std::int64_t, "column:coin;type:bigint(20)"))
  ((Diamond,       std::int32_t, "column:diamond;type:int(11)"))
  ((PayCount,      std::int32_t, "column:payCount;type:int(11)"))
  ((Equipments,    std::string,  "column:equipments;type:text"))
  ((FastEquips,    std::string,  "column:fastEquips;type:text"))
  ((Materials,     std::string,  "column:materials;type:text"))
  ((Roles,         std::string,  "column:roles;type:text"))
  ((Talents,       std::string,  "column:talents;type:text"))
  ((PassRoom,      std::string,  "column:passRoom;type:text"))
  ((RoleRes,       std::string,  "column:roleRes;type:text"))
  ((BuffMaterials, std::string,  "column:buffMaterials;type:text"))
  ((AdLimit,       std::string,  "column:adLimit;type:text"))
  ((Body,          std::string,  "column:body;type:text"))
  ((BroadTrigger,  std::string,  "column:broadTrigger;type:text"))
  ((Treasures,     std::string,  "column:treasures;type:text"))
  ((RoleCollocate, std::string,  "column:roleCollocate;type:text"))
  ((PaySwitch,     std::int32_t, "column:paySwitch;type:int(11)"))
  ((EquipHistory,  std::string,  "column:equipHistory;type:text")));

}  // namespace plindor::model
