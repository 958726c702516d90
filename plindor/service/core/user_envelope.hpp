// Answers and conversions the administrator, role and menu services share. Pure functions;
// thread-safe.
#pragma once

#include "plindor/forms/core_answers.hpp"
#include "plindor/platform/bind/text.hpp"
#include "plindor/platform/error.hpp"
#include "plindor/platform/orm/time.hpp"
#include "plindor/utility/serializer.hpp"

#include <boost/json/value.hpp>

#include <optional>
#include <string>

namespace plindor::service {

inline utility::Response Ok(std::string msg = "OK", std::optional<boost::json::value> data = std::nullopt) {
  return utility::Response{utility::kCodeOK, std::move(data), std::move(msg), {}};
}

// A failed database write: code 50001 with the database's own text, or a generic one.
inline utility::Response WriteFailed(const Error& e) {
  return utility::Err(utility::kCodeWriteFailed, e.message.empty() ? "数据库操作失败" : e.message, e);
}

// A failure answered with its own text as message, or "参数错误" when it has none.
inline utility::Response BadInput(const Error& e) {
  return utility::Err(utility::kCodeBadInput, e.message.empty() ? "参数错误" : e.message, e);
}

// Record times as the answer types hold them; the zero time (no value) stays the zero time.
inline forms::DateTime ToDateTime(const orm::Time& t) {
  if (t.IsZero()) return bind::kZeroTime;
  return t.ToSys();
}

}  // namespace plindor::service
