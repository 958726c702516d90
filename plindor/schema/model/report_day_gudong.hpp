// report_day_gudong: the antiques mini-game of each day, channel and server; the three detail
// columns are JSON objects of text keys and counts.
// Filled by the statistics job; the back end only reads it. Record type; a plain value.
#pragma once

#include "plindor/platform/orm/meta.hpp"

namespace plindor::model {

PLINDOR_TABLE(ReportDayGudong, "report_day_gudong",
  ((ID,               std::int64_t,  "column:id;type:bigint(20);primaryKey;autoIncrement:true"))
  ((Date,             std::string,   "column:date;type:date;not null;index:date,priority:1"))
  ((ChannelID,        std::string,   "column:channel_id;type:varchar(128);index:date,priority:2;default:0"))
  ((ServerID,         std::int32_t,  "column:server_id;type:int(11);not null;index:server_id,priority:1;default:1"))
  ((PlayerCount,      std::uint64_t, "column:player_count;type:bigint(20) unsigned"))
  ((JingliCount,      std::int64_t,  "column:jingli_count;type:bigint(20)"))
  ((AdJingli,         std::int64_t,  "column:ad_jingli;type:bigint(20)"))
  ((DiamondJingli,    std::int64_t,  "column:diamond_jingli;type:bigint(20)"))
  ((AdDiamond,        std::int64_t,  "column:ad_diamond;type:bigint(20)"))
  ((RmbDiamond,       std::int64_t,  "column:rmb_diamond;type:bigint(20)"))
  ((SpeedUpBox,       std::int64_t,  "column:speed_up_box;type:bigint(20)"))
  ((SpeedUpBoxDetail, std::string,   "column:speed_up_box_detail;type:varchar(255)"))
  ((IdentifyGoods,    std::int64_t,  "column:identify_goods;type:bigint(20)"))
  ((UpgradeGoods,     std::int64_t,  "column:upgrade_goods;type:bigint(20)"))
  ((ShowRevenue,      std::int64_t,  "column:show_revenue;type:bigint(20)"))
  ((Ranking,          std::int64_t,  "column:ranking;type:bigint(20)"))
  ((RankingBenifit,   std::int64_t,  "column:ranking_benifit;type:bigint(20)"))
  ((ExchangeGoods,    std::string,   "column:exchange_goods;type:text"))
  ((SellGoods,        std::int64_t,  "column:sell_goods;type:bigint(20)"))
  ((GetGoods,         std::int64_t,  "column:get_goods;type:bigint(20)"))
  ((GetGoodsDetail,   std::string,   "column:get_goods_detail;type:text")));

}  // namespace plindor::model
