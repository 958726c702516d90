// report_day_limitgift: shows and payments of one limited gift on one day, channel and server.
// `server_id` is 64-bit here.
// Filled by the statistics job; the back end only reads it. One server's shows and payments sum
// from server_date_goods alone, without reading the rows. Record type; a plain value.
#pragma once

#include "plindor/platform/orm/meta.hpp"

namespace plindor::model {

PLINDOR_TABLE(ReportDayLimitgift, "report_day_limitgift",
  ((ID,        std::int64_t, "column:id;type:bigint(20);primaryKey;autoIncrement:true"))
  ((Date,      std::string,  "column:date;type:date;not null;index:date,priority:1;index:server_date_goods,priority:2"))
  ((ChannelID, std::string,  "column:channel_id;type:varchar(128);index:date,priority:2;default:0;"
                             "index:server_date_goods,priority:3"))
  ((ServerID,  std::int64_t, "column:server_id;type:bigint(20);not null;index:server_id,priority:1;default:1;"
                             "index:server_date_goods,priority:1"))
  ((GoodsID,   std::int64_t, "column:goods_id;type:bigint(20);not null;index:server_date_goods,priority:4"))
  ((ShowCount, std::int64_t, "column:show_count;type:bigint(20);index:server_date_goods,priority:5"))
  ((PayCount,  std::int64_t, "column:pay_count;type:bigint(20);index:server_date_goods,priority:6")));

}  // namespace plindor::model
