// Answers of the GM handlers: the older reply {code, msg, data} with code 1 for a failure, and
// the two-key failure {code 1, msg} of the clock and version routes. Pure; any request thread.
#pragma once

#include "plindor/platform/error.hpp"

#include <string_view>

namespace plindor::http {
class Context;
}

namespace plindor::api {

// {"code":1,"msg":msg,"data":null}
void RenderGmFailure(http::Context& c, std::string_view msg);
// {"code":1,"msg":msg}
void RenderCodeOneMsg(http::Context& c, std::string_view msg);

}  // namespace plindor::api
