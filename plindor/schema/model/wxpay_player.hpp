// wxpay_player: a player's purchase features and seasonal offers on one game server, one text
// column each; part of the schema only. Record type; a plain value.
#pragma once

#include "plindor/platform/orm/meta.hpp"

namespace plindor::model {

// Keeps one row per player, keyed by a playerid that the writer must supply because the key does
// not auto-increment. Each game database has its own copy of the table, so the same playerid in
// two of them means two separate rows. A MySQL text column holds at most 65535 bytes, about 21845
// characters at three bytes each, which bounds what one feature can store. Balance is the one
// number beside the key and is a signed 32-bit value, so it tops out at 2147483647.
PLINDOR_TABLE(WxpayPlayer, "wxpay_player",
  ((Playerid,         std::int64_t, "column:playerid;type:bigint(20);primaryKey"))
  ((BuyStatis,        std::string,  "column:buyStatis;type:text"))
  ((OrderBox,         std::string,  "column:orderBox;type:text"))
  ((VipGoods,         std::string,  "column:vipGoods;type:text"))
  ((DailyDiscount,    std::string,  "column:dailyDiscount;type:text"))
  ((RoleGift,         std::string,  "column:roleGift;type:text"))
  ((Invite,           std::string,  "column:invite;type:text"))
  ((AccPay,           std::string,  "column:accPay;type:text"))
  ((Balance,          std::int32_t, "column:balance;type:int(11)"))
  ((LuckDraw,         std::string,  "column:luckDraw;type:text"))
  ((Growth,           std::string,  "column:growth;type:text"))
  ((BoxKeyGift,       std::string,  "column:boxKeyGift;type:text"))
  ((NewYearGift,      std::string,  "column:newYearGift;type:text"))
  ((Fifteen,          std::string,  "column:fifteen;type:text"))
  ((TombSweep,        std::string,  "column:tombSweep;type:text"))
  ((Lady38,           std::string,  "column:lady38;type:text"))
  ((SpecialGift,      std::string,  "column:specialGift;type:text"))
  ((RichMan,          std::string,  "column:richMan;type:text"))
  ((DragonBoat,       std::string,  "column:dragonBoat;type:text"))
  ((WeekendGift,      std::string,  "column:weekendGift;type:text"))
  ((QiXiGift,         std::string,  "column:qiXiGift;type:text"))
  ((MoonFestivalGift, std::string,  "column:moonFestivalGift;type:text")));

}  // namespace plindor::model
