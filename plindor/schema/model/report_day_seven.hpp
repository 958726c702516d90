// report_day_seven: the seven-day novice event. Three kinds of row share the table, told apart
// by `org`: 1 the day's figures, 2 one novice task, 3 one novice award.
// Filled by the statistics job; the back end only reads it. Record type; a plain value.
#pragma once

#include "plindor/platform/orm/meta.hpp"

namespace plindor::model {

PLINDOR_TABLE(ReportDaySeven, "report_day_seven",
  ((ID,              std::int64_t, "column:id;type:bigint(20);primaryKey;autoIncrement:true"))
  ((Date,            std::string,  "column:date;type:date;not null;index:date,priority:1"))
  ((ChannelID,       std::string,  "column:channel_id;type:varchar(128);index:date,priority:2;default:0"))
  ((ServerID,        std::int32_t, "column:server_id;type:int(11);not null;index:server_id,priority:1;default:1"))
  ((Org,             std::int64_t, "column:org;type:bigint(20);index:date,priority:3;index:org,priority:1"))
  ((PlayerCount,     std::int64_t, "column:player_count;type:bigint(20)"))
  ((NewPlayerCount,  std::int64_t, "column:new_player_count;type:bigint(20);not null"))
  ((OpenCount,       std::int64_t, "column:open_count;type:bigint(20);not null"))
  ((AllTaskSucCount, std::int64_t, "column:all_task_suc_count;type:bigint(20);not null"))
  ((Unlock1,         std::int64_t, "column:unlock1;type:bigint(20);not null"))
  ((Unlock2,         std::int64_t, "column:unlock2;type:bigint(20);not null"))
  ((Unlock3,         std::int64_t, "column:unlock3;type:bigint(20);not null"))
  ((Unlock4,         std::int64_t, "column:unlock4;type:bigint(20);not null"))
  ((Unlock5,         std::int64_t, "column:unlock5;type:bigint(20);not null"))
  ((Unlock6,         std::int64_t, "column:unlock6;type:bigint(20);not null"))
  ((Unlock7,         std::int64_t, "column:unlock7;type:bigint(20);not null"))
  ((TaskID,          std::int64_t, "column:task_id;type:bigint(20)"))
  ((TaskSucCount,    std::int64_t, "column:task_suc_count;type:bigint(20)"))
  ((AdvSucDay,       double,       "column:adv_suc_day;type:decimal(10,2);default:0.00")));

}  // namespace plindor::model
