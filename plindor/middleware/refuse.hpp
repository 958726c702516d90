// Answers a request with an envelope and stops its chain: no later handler runs.
#pragma once

#include "plindor/platform/http/context.hpp"
#include "plindor/utility/serializer.hpp"

namespace plindor::middleware {

inline void Refuse(http::Context& c, const utility::Response& r) {
  utility::Render(c, r);
  c.Abort();
}

}  // namespace plindor::middleware
