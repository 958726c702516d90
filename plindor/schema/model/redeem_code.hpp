// redeem_code: redeem codes made outside the system; the codes of a campaign share `sn`, and a
// code with `times` above 0 can be handed out (plindor/schema/redeem.hpp). Record type; a plain
// value.
#pragma once

#include "plindor/platform/orm/meta.hpp"

namespace plindor::model {

PLINDOR_TABLE(RedeemCode, "redeem_code",
  ((ID,        std::int64_t, "column:id;type:bigint(20);primaryKey;autoIncrement:true"))
  ((Sn,        std::string,  "column:sn;type:varchar(32);not null"))
  ((Name,      std::string,  "column:name;type:varchar(128);not null"))
  ((Cdk,       std::string,  "column:cdk;type:varchar(32);index:cdk,priority:1"))
  ((ServerIds, std::string,  "column:server_ids;type:varchar(512)"))
  ((TypeID,    std::int64_t, "column:type_id;type:bigint(20);default:1"))
  ((Openid,    std::string,  "column:openid;type:longtext"))
  ((Times,     std::int64_t, "column:times;type:bigint(20);not null;default:1"))
  ((ExpiredAt, std::int32_t, "column:expired_at;type:int(11);not null"))
  ((Award,     std::string,  "column:award;type:mediumtext"))
  ((Date,      std::string,  "column:date;type:date;not null"))
  ((Operator,  std::string,  "column:operator;type:varchar(64);not null"))
  ((CreatedAt, std::int64_t, "column:created_at;type:bigint(20);not null"))
  ((Status,    std::int32_t, "column:status;type:int(11);not null;index:redeem_code_status_index,priority:1;default:1")));

}  // namespace plindor::model
