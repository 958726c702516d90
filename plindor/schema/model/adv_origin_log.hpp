// adv_origin_logs: one row per login that came through an advertising channel (traceid is the
// channel id), in the back-end database; written outside the back end. Record type; a plain value.
#pragma once

#include "plindor/platform/orm/meta.hpp"

namespace plindor::model {

PLINDOR_TABLE(AdvOriginLog, "adv_origin_logs",
  ((ID,        std::uint64_t, "column:id;type:bigint(20) unsigned;primaryKey;autoIncrement:true"))
  ((Platform,  std::int64_t,  "column:platform;type:bigint(20);index:platform,priority:1"))
  ((Userid,    std::int64_t,  "column:userid;type:bigint(20);not null;index:userid,priority:1"))
  ((ServerID,  std::int32_t,  "column:server_id;type:int(11);not null;index:server_id,priority:1;default:1"))
  ((Appid,     std::string,   "column:appid;type:varchar(255)"))
  ((NewUser,   std::int64_t,  "column:new_user;type:bigint(20);not null"))
  ((Scene,     std::string,   "column:scene;type:varchar(255)"))
  ((Aid,       std::string,   "column:aid;type:varchar(255)"))
  ((Traceid,   std::string,   "column:traceid;type:varchar(255);index:traceid,priority:1"))
  ((IP,        std::string,   "column:ip;type:varchar(32);not null"))
  ((UserAgent, std::string,   "column:user_agent;type:varchar(512);not null"))
  ((Extra,     std::string,   "column:extra;type:longtext"))
  ((Date,      std::string,   "column:date;type:date;not null"))
  ((EventAt,   std::int32_t,  "column:event_at;type:int(11);not null;index:event_at,priority:1"))
  ((EventAtNs, std::int64_t,  "column:event_at_ns;type:bigint(20);not null")));

}  // namespace plindor::model
