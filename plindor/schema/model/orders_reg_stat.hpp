// orders_reg_stat: payment figures per registration date, channel and server; part of the
// schema only. Record type; a plain value.
#pragma once

#include "plindor/platform/orm/meta.hpp"

namespace plindor::model {

// Maps payment figures, split by date, channel and server, onto a table whose own key is just the
// auto-increment id. No unique index covers date, channel and server, so the schema accepts
// several rows for one combination, and a reader has to sum them or expect duplicates. An insert
// that leaves the figures out stores 0.00 in m1 to m7 but NULL in c1 to c7 and u7, and in SQL c1 +
// c2 is NULL as soon as one side is. The date index serves date ranges; channel_id has no index.
PLINDOR_TABLE(OrdersRegStat, "orders_reg_stat",
  ((ID,        std::int64_t, "column:id;type:bigint(20);primaryKey;autoIncrement:true"))
  ((Date,      std::string,  "column:date;type:date;not null;index:date,priority:1"))
  ((C1,        std::int64_t, "column:c1;type:bigint(20)"))
  ((M1,        double,       "column:m1;type:decimal(10,2);default:0.00"))
  ((C2,        std::int64_t, "column:c2;type:bigint(20)"))
  ((M2,        double,       "column:m2;type:decimal(10,2);default:0.00"))
  ((C3,        std::int64_t, "column:c3;type:bigint(20)"))
  ((M3,        double,       "column:m3;type:decimal(10,2);default:0.00"))
  ((C4,        std::int64_t, "column:c4;type:bigint(20)"))
  ((M4,        double,       "column:m4;type:decimal(10,2);default:0.00"))
  ((C5,        std::int64_t, "column:c5;type:bigint(20)"))
  ((M5,        double,       "column:m5;type:decimal(10,2);default:0.00"))
  ((C6,        std::int64_t, "column:c6;type:bigint(20)"))
  ((M6,        double,       "column:m6;type:decimal(10,2);default:0.00"))
  ((C7,        std::int64_t, "column:c7;type:bigint(20)"))
  ((M7,        double,       "column:m7;type:decimal(10,2);default:0.00"))
  ((U7,        std::int64_t, "column:u7;type:bigint(20)"))
  ((CreatedAt, orm::Time,    "column:created_at;type:datetime;not null;index:created_at,priority:1"))
  ((ChannelID, std::string,  "column:channel_id;type:varchar(128);default:0"))
  ((ServerID,  std::int32_t, "column:server_id;type:int(11);not null;default:1;index:server_id,priority:1")));

}  // namespace plindor::model
