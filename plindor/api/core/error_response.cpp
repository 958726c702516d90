/*
 * Turns a bind or check failure into a response with the bad-input code. The kind of failure picks
 * the message, and the original error is handed to Err along with it.
 */
#include "plindor/api/core/error_response.hpp"

#include "plindor/config/locales.hpp"

namespace plindor::api {

namespace {

constexpr const char* kBadInput = "参数错误";

}  // namespace

utility::Response ErrorResponse(const bind::BindError& e) {
  Error err(e.message);
  switch (e.kind) {
    case bind::BindError::Kind::Fields:
      if (!e.fields.empty()) {
        const bind::FieldError& first = e.fields.front();
        // With "Page" failing "required", the texts under "Field.Page" and "Tag.Valid.required"
        // are joined without a separator; further failing fields are not mentioned.
        std::string msg = config::T("Field." + first.field) + config::T("Tag.Valid." + first.rule);
        return utility::Err(utility::kCodeBadInput, msg.empty() ? kBadInput : std::move(msg), err);
      }
      break;
    case bind::BindError::Kind::JsonType:
      return utility::Err(utility::kCodeBadInput, "JSON类型不匹配", err);
    case bind::BindError::Kind::TooLarge:
    case bind::BindError::Kind::Other:
      break;
  }
  return utility::Err(utility::kCodeBadInput, kBadInput, err);
}

utility::Response ErrorResponse(const Error& e) { return utility::Err(utility::kCodeBadInput, kBadInput, e); }

}  // namespace plindor::api
