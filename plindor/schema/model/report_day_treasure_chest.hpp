// report_day_treasure_chest: the gold (huangjin) and silver (baiyin) treasure chests of each
// day and server; no channel and no index besides the key.
// Filled by the statistics job; the back end only reads it. Record type; a plain value.
#pragma once

#include "plindor/platform/orm/meta.hpp"

namespace plindor::model {

PLINDOR_TABLE(ReportDayTreasureChest, "report_day_treasure_chest",
  ((ID,                  std::int64_t, "column:id;type:bigint(20);primaryKey;autoIncrement:true"))
  ((Date,                std::string,  "column:date;type:date;not null"))
  ((ServerID,            std::int32_t, "column:server_id;type:int(11);not null;default:1"))
  ((PlayerCountHuangjin, std::int64_t, "column:player_count_huangjin;type:bigint(20)"))
  ((PlayerCountBaiyin,   std::int64_t, "column:player_count_baiyin;type:bigint(11)"))
  ((OpenCountHuangjin,   std::int64_t, "column:open_count_huangjin;type:bigint(20);not null"))
  ((OpenCountBaiyin,     std::int64_t, "column:open_count_baiyin;type:bigint(20)")));

}  // namespace plindor::model
