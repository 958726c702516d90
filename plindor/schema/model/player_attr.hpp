// player_attr: the players' attribute rows, one table in every game database (the game owns it,
// so no SQL types are declared). The index on playerid is what the back end's look-ups of players
// by id read through (start-up warns of a game database without it). The typed query names eight
// columns the record does not hold and none of the twelve fields marked descriptor:-. Record type;
// a plain value.
#pragma once

#include "plindor/platform/orm/meta.hpp"

namespace plindor::model {

PLINDOR_TABLE_WITH_EXTRA(PlayerAttr, "player_attr",
  ((ID,             std::int64_t, "column:id;primaryKey;autoIncrement:true"))
  ((Playerid,       std::int64_t, "column:playerid;index:playerid,priority:1"))
  ((AccID,          std::int64_t, "column:accId"))
  ((Level,          std::int32_t, "column:level"))
  ((Exp,            std::int64_t, "column:exp"))
  ((Lastlogintick,  std::int64_t, "column:lastlogintick"))
  ((Lastlogouttick, std::int64_t, "column:lastlogouttick"))
  ((OpenID,         std::string,  "column:openId"))
  ((NickName,       std::string,  "column:nickName"))
  ((ImgURL,         std::string,  "column:imgUrl"))
  ((HeadImg,        std::string,  "column:headImg;descriptor:-"))
  ((CreateTime,     orm::Time,    "column:create_time"))
  ((Ban,            std::int32_t, "column:ban"))
  ((AdID,           std::string,  "column:adId"))
  ((ClickID,        std::string,  "column:clickId;descriptor:-"))
  ((AdSrc,          std::string,  "column:adSrc"))
  ((Plat,           std::string,  "column:plat;descriptor:-"))
  ((Flag,           std::int32_t, "column:flag"))
  ((Materials,      std::string,  "column:materials;descriptor:-"))
  ((Heros,          std::string,  "column:heros;descriptor:-"))
  ((Fort,           std::string,  "column:fort;descriptor:-"))
  ((Runes,          std::string,  "column:runes;descriptor:-"))
  ((Line,           std::int32_t, "column:line;descriptor:-"))
  ((Chapters,       std::string,  "column:chapters;descriptor:-"))
  ((Treasures,      std::string,  "column:treasures;descriptor:-"))
  ((Recruit,        std::string,  "column:recruit;descriptor:-"))
  ((HeroSkins,      std::string,  "column:heroSkins;descriptor:-")),
  ((ServerID,       std::int32_t, "column:serverId"))
  ((Stamina,        std::int32_t, "column:stamina"))
  ((LastChapter,    std::string,  "column:lastChapter"))
  ((LastStamTick,   std::int64_t, "column:lastStamTick"))
  ((Location,       std::string,  "column:location"))
  ((GdtVid,         std::string,  "column:gdtVid"))
  ((CombatEffe,     std::int64_t, "column:combatEffe"))
  ((MaxCombatEffe,  std::int64_t, "column:maxCombatEffe")));

}  // namespace plindor::model
