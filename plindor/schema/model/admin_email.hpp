// admin_email: part of the schema only; nothing reads or writes it. Record type; a plain value.
#pragma once

#include "plindor/platform/orm/meta.hpp"

namespace plindor::model {

// Lays out a message row: title and body, send time and expiry, the servers and players it names,
// and a status. The three times ending in _at are plain bigint numbers, not datetime, so the
// database does no date checking on them. player_ids is a required longtext, while server_ids is a
// smaller text column that may be null. send_type and status both default to 1.
PLINDOR_TABLE(AdminEmail, "admin_email",
  ((ID,          std::int64_t, "column:id;type:bigint(20);primaryKey;autoIncrement:true"))
  ((OperatorID,  std::int64_t, "column:operator_id;type:bigint(20)"))
  ((Title,       std::string,  "column:title;type:varchar(255);not null"))
  ((Content,     std::string,  "column:content;type:longtext"))
  ((Ext,         std::string,  "column:ext;type:json"))
  ((SendType,    std::int32_t, "column:send_type;type:int(11);default:1"))
  ((SendAt,      std::int64_t, "column:send_at;type:bigint(20);not null"))
  ((Expired,     std::int32_t, "column:expired;type:int(11);not null"))
  ((ReceiptType, std::int32_t, "column:receipt_type;type:int(11);not null"))
  ((ServerIds,   std::string,  "column:server_ids;type:text"))
  ((PlayerIds,   std::string,  "column:player_ids;type:longtext;not null"))
  ((Status,      std::int32_t, "column:status;type:int(11);index:status,priority:1;default:1"))
  ((UpdatedAt,   std::int64_t, "column:updated_at;type:bigint(20)"))
  ((CreatedAt,   std::int64_t, "column:created_at;type:bigint(20);not null"))
  ((Remark,      std::string,  "column:remark;type:varchar(255);not null")));

}  // namespace plindor::model
