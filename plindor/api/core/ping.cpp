/*
 * Answers at once with a fixed success envelope, consulting no service.
 */
#include "plindor/api/core/ping.hpp"

#include "plindor/utility/serializer.hpp"

namespace plindor::api {

void Ping(http::Context& c) { utility::Render(c, utility::Response{utility::kCodeOK, std::nullopt, "Pong", {}}); }

}  // namespace plindor::api
