#include "plindor/middleware/cors.hpp"

namespace plindor::middleware {

void Cors(http::Context& c) {
  c.SetHeader("Access-Control-Allow-Origin", "*");
  c.SetHeader("Access-Control-Allow-Headers", "Content-Type,AccessToken,X-CSRF-Token, Authorization, Token");
  c.SetHeader("Access-Control-Allow-Methods", "POST, GET, OPTIONS");
  c.SetHeader("Access-Control-Expose-Headers",
              "Content-Length, Access-Control-Allow-Origin, Access-Control-Allow-Headers, Content-Type");
  c.SetHeader("Access-Control-Allow-Credentials", "true");
  if (c.Method() == "OPTIONS") {
    c.SetStatus(204);
    c.MutableAns().body.clear();
    c.Abort();
    return;
  }
  c.Next();
}

}  // namespace plindor::middleware
