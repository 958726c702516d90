// The error answer of a handler whose request did not bind or whose form's own check failed:
// code 40001 with the dictionary texts of the first failing field and rule, "JSON类型不匹配" for a
// JSON value of the wrong type, or "参数错误" otherwise. Pure apart from the warning line of Err.
#pragma once

#include "plindor/platform/bind/error.hpp"
#include "plindor/platform/error.hpp"
#include "plindor/utility/serializer.hpp"

namespace plindor::api {

utility::Response ErrorResponse(const bind::BindError& e);
// A form's `Check` failure or any other error: "参数错误", its text in "error".
utility::Response ErrorResponse(const Error& e);

}  // namespace plindor::api
