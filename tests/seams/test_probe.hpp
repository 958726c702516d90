// A stand-in handler that the end-to-end tests put behind the checks of a route whose own handler
// they do not want to run (in the test build of the back end, when a test setting names the route). Stateless.
#pragma once

#include "plindor/platform/http/context.hpp"

namespace testseams {

// With a non-empty query parameter "fault" it throws that text; otherwise it answers the envelope
// with data {"admin_id", "admin_role_id", "body"}: the values the checks attached and the request
// body when that is JSON.
void TestProbe(plindor::http::Context& c);

}  // namespace testseams
