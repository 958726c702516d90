// GET /api/ping: lets a monitor or the console see that the back end answers. Stateless.
#pragma once

namespace plindor::http {
class Context;
}

namespace plindor::api {

// Answers {"code":0,"msg":"Pong"}.
void Ping(http::Context& c);

}  // namespace plindor::api
