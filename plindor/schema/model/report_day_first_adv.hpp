// report_day_first_adv: the counts at the steps of the first ad offer that a new player meets,
// per day, channel and server.
// Filled by the statistics job; the back end only reads it. Record type; a plain value.
#pragma once

#include "plindor/platform/orm/meta.hpp"

namespace plindor::model {

PLINDOR_TABLE(ReportDayFirstAdv, "report_day_first_adv",
  ((ID,        std::uint64_t, "column:id;type:bigint(20) unsigned;primaryKey;autoIncrement:true"))
  ((Date,      std::string,   "column:date;type:date;not null;index:date,priority:1"))
  ((ChannelID, std::string,   "column:channel_id;type:varchar(128);index:channel_id,priority:1;index:date,priority:2;default:0"))
  ((ServerID,  std::int32_t,  "column:server_id;type:int(11);not null;index:date,priority:3;index:server_id,priority:1;default:1"))
  ((Goto,      std::uint64_t, "column:goto;type:bigint(20) unsigned;not null"))
  ((A,         std::uint64_t, "column:a;type:bigint(20) unsigned;not null"))
  ((B,         std::uint64_t, "column:b;type:bigint(20) unsigned;not null"))
  ((C,         std::uint64_t, "column:c;type:bigint(20) unsigned;not null"))
  ((Waive,     std::uint64_t, "column:waive;type:bigint(20) unsigned;not null"))
  ((EquipNow,  std::uint64_t, "column:equip_now;type:bigint(20) unsigned;not null")));

}  // namespace plindor::model
