// The outermost middleware: a fault (an exception) escaping anything later in the chain is logged
// and answered {"code":41001,"msg":<its text>} with status 200; the server goes on. Stateless;
// runs on the request's own thread. What the chain logs is bounded in rate (log::RequestScope).
#pragma once

#include "plindor/platform/http/context.hpp"

#include <exception>
#include <string>

namespace plindor::middleware {

void Recover(http::Context& c);

// The text of a caught fault: a line logged at panic level as the main log writes it, an
// exception's message, a thrown text itself, or the type of anything else.
std::string errorToString(std::exception_ptr fault);

}  // namespace plindor::middleware
