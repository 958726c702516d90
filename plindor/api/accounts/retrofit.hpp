// Handlers of the loadout templates, their items and the grant of a template to a player.
// Stateless; any request thread.
#pragma once

#include "plindor/platform/http/context.hpp"

namespace plindor::api {

void RetrofitGroupAddPlayer(http::Context& c);  // GET /api/retrofitGroup/addPlayer
void RetrofitGroupOptions(http::Context& c);    // GET /api/retrofitGroup/options
void RetrofitGroupList(http::Context& c);       // GET /api/retrofitGroup/list
void RetrofitGroupEdit(http::Context& c);       // POST /api/retrofitGroup/edit
void RetrofitGroupDelete(http::Context& c);     // POST /api/retrofitGroup/delete
void RetrofitList(http::Context& c);            // GET /api/retrofit/list
void RetrofitEdit(http::Context& c);            // POST /api/retrofit/edit
void RetrofitDelete(http::Context& c);          // POST /api/retrofit/delete

}  // namespace plindor::api
