#include "plindor/middleware/cors.hpp"

#include <string_view>
#include <utility>

namespace plindor::middleware {

namespace {

// The same five fields on every answer: set as views, so an answer copies none of them.
constexpr std::pair<std::string_view, std::string_view> kCorsFields[] = {
    {"Access-Control-Allow-Origin", "*"},
    {"Access-Control-Allow-Headers", "Content-Type,AccessToken,X-CSRF-Token, Authorization, Token"},
    {"Access-Control-Allow-Methods", "POST, GET, OPTIONS"},
    {"Access-Control-Expose-Headers",
     "Content-Length, Access-Control-Allow-Origin, Access-Control-Allow-Headers, Content-Type"},
    {"Access-Control-Allow-Credentials", "true"},
};

}  // namespace

void Cors(http::Context& c) {
  http::Headers& headers = c.MutableAns().headers;
  if (headers.empty()) {
    // The usual case, the answer untouched yet: no field to replace.
    headers.Reserve(8);
    for (const auto& [name, value] : kCorsFields) headers.AddLasting(name, value);
  } else {
    for (const auto& [name, value] : kCorsFields) headers.SetLasting(name, value);
  }
  if (c.Method() == "OPTIONS") {
    c.SetStatus(204);
    c.MutableAns().body.clear();
    c.Abort();
    return;
  }
  c.Next();
}

}  // namespace plindor::middleware
