// The operators' recorded requests (table admin_logs, stored by an outside consumer): the paged,
// filtered list and one record, both limited to this installation's environment and, for any
// caller but role 1, to the caller's own records. Stateless; the one instance `AdminLog` is shared.
#pragma once

#include "plindor/forms/core.hpp"
#include "plindor/utility/serializer.hpp"

#include <cstdint>

namespace plindor::service {

// Who asks: the role id read from the caller's account and the caller's administrator id.
struct LogCaller {
  std::int64_t role_id = 0;
  std::int64_t admin_id = 0;
};

class sAdminLog {
 public:
  utility::Response List(const LogCaller& caller, const forms::AdminLogListReq& req) const;
  utility::Response View(const LogCaller& caller, std::int64_t id) const;
};

extern sAdminLog AdminLog;

}  // namespace plindor::service
