// Descriptors of the Elasticsearch index families the back end reads; the callers take base
// names from them. Constant data.
#pragma once

#include <string_view>

namespace plindor::elastic::docs {

// The login-log documents: monthly indexes "<ELASTIC_TOPIC>login_logs_<yyyymm>".
struct LoginLogIndex {
  std::string_view defaultIndex = "login_logs";
};
inline constexpr LoginLogIndex LoginLog{};

}  // namespace plindor::elastic::docs
