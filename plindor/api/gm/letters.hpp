// Handlers of the GM letter routes. Any request thread.
#pragma once

namespace plindor::http {
class Context;
}

namespace plindor::api {

void MailList(http::Context& c);    // GET /api/gm/letters
void SendMail(http::Context& c);    // POST /api/gm/letters/add
void DeleteMail(http::Context& c);  // POST /api/gm/letters/del

}  // namespace plindor::api
