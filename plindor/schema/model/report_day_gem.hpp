// report_day_gem: the gem feature of each day and server (no channel); `part_output1` to
// `part_output6` are JSON objects of counts by gem level.
// Filled by the statistics job; the back end only reads it. Record type; a plain value.
#pragma once

#include "plindor/platform/orm/meta.hpp"

namespace plindor::model {

PLINDOR_TABLE(ReportDayGem, "report_day_gem",
  ((ID,          std::int64_t, "column:id;type:bigint(20);primaryKey;autoIncrement:true"))
  ((Date,        std::string,  "column:date;type:date;not null;uniqueIndex:date,priority:1"))
  ((ServerID,    std::int32_t, "column:server_id;type:int(11);not null;uniqueIndex:date,priority:2;index:server_id,priority:1;default:1"))
  ((PlayerCount, std::int64_t, "column:player_count;type:bigint(20)"))
  ((Output,      std::int64_t, "column:output;type:bigint(20);not null"))
  ((Part1,       std::int64_t, "column:part1;type:bigint(20)"))
  ((Part2,       std::int64_t, "column:part2;type:bigint(20)"))
  ((Part3,       std::int64_t, "column:part3;type:bigint(20)"))
  ((Part4,       std::int64_t, "column:part4;type:bigint(20)"))
  ((Part5,       std::int64_t, "column:part5;type:bigint(20)"))
  ((Part6,       std::int64_t, "column:part6;type:bigint(20)"))
  ((PartOutput1, std::string,  "column:part_output1;type:mediumtext;not null"))
  ((PartOutput2, std::string,  "column:part_output2;type:mediumtext;not null"))
  ((PartOutput3, std::string,  "column:part_output3;type:mediumtext;not null"))
  ((PartOutput4, std::string,  "column:part_output4;type:mediumtext;not null"))
  ((PartOutput5, std::string,  "column:part_output5;type:mediumtext;not null"))
  ((PartOutput6, std::string,  "column:part_output6;type:mediumtext;not null")));

}  // namespace plindor::model
