// admin_notice: broadcast notices the operators schedule. Record type; a plain value.
#pragma once

#include "plindor/platform/orm/meta.hpp"

namespace plindor::model {

// Holds a notice's text together with its repeat schedule: an interval, a start and end, and the
// last sending, all stored as bigint numbers. Interval, type and status default to 1. msg_id is
// required but has no unique index, so the database accepts repeated values. environment and
// status are indexed separately, not as one combined index.
PLINDOR_TABLE(AdminNotice, "admin_notice",
  ((ID,           std::int64_t, "column:id;type:bigint(20);primaryKey;autoIncrement:true"))
  ((Environment,  std::string,  "column:environment;type:varchar(64);not null;index:environment,priority:1"))
  ((NoticeType,   std::int32_t, "column:notice_type;type:int(11);default:1"))
  ((Content,      std::string,  "column:content;type:text;not null"))
  ((ServerIds,    std::string,  "column:server_ids;type:varchar(512)"))
  ((SendInterval, std::int64_t, "column:send_interval;type:bigint(20);default:1"))
  ((StartAt,      std::int64_t, "column:start_at;type:bigint(20)"))
  ((EndAt,        std::int64_t, "column:end_at;type:bigint(20)"))
  ((LastSendAt,   std::int64_t, "column:last_send_at;type:bigint(20)"))
  ((MsgID,        std::string,  "column:msg_id;type:varchar(64);not null"))
  ((Status,       std::int32_t, "column:status;type:int(11);index:status,priority:1;default:1"))
  ((UpdatedAt,    std::int64_t, "column:updated_at;type:bigint(20)"))
  ((CreatedAt,    std::int64_t, "column:created_at;type:bigint(20);not null")));

}  // namespace plindor::model
