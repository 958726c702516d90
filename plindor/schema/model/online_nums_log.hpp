// online_nums_logs: samples of the number of players online per server. Record type; a plain
// value.
#pragma once

#include "plindor/platform/orm/meta.hpp"

namespace plindor::model {

PLINDOR_TABLE(OnlineNumsLog, "online_nums_logs",
  ((ID,       std::uint64_t, "column:id;type:bigint(20) unsigned;primaryKey;autoIncrement:true"))
  ((Stamp,    std::uint32_t, "column:stamp;type:int(11) unsigned;not null;index:stamp,priority:1"))
  ((Nums,     std::uint32_t, "column:nums;type:int(11) unsigned;not null"))
  ((ServerID, std::uint32_t, "column:server_id;type:int(11) unsigned;not null")));

}  // namespace plindor::model
