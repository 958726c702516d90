#include "plindor/api/core/error_response.hpp"

#include "plindor/config/locales.hpp"

namespace plindor::api {

namespace {

constexpr const char* kBadInput = "参数错误";

}  // namespace

utility::Response ErrorResponse(const forms::BindError& e) {
  Error err(e.message);
  switch (e.kind) {
    case forms::BindError::Kind::Fields:
      if (!e.fields.empty()) {
        const forms::FieldError& first = e.fields.front();
        std::string msg = config::T("Field." + first.field) + config::T("Tag.Valid." + first.rule);
        return utility::Err(utility::kCodeBadInput, msg.empty() ? kBadInput : std::move(msg), err);
      }
      break;
    case forms::BindError::Kind::JsonType:
      return utility::Err(utility::kCodeBadInput, "JSON类型不匹配", err);
    case forms::BindError::Kind::TooLarge:
    case forms::BindError::Kind::Other:
      break;
  }
  return utility::Err(utility::kCodeBadInput, kBadInput, err);
}

utility::Response ErrorResponse(const Error& e) { return utility::Err(utility::kCodeBadInput, kBadInput, e); }

}  // namespace plindor::api
