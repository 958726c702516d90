// The data and combat alarm lists of the back-end database, page by page, each row with the ban
// state of its player's login account. Stateless; any request thread.
#pragma once

#include "plindor/forms/gm.hpp"
#include "plindor/utility/serializer.hpp"

namespace plindor::gm {

// Data alarms of the requested server (the form after its Check).
utility::Response AlarmGameDataList(const forms::AlarmGameDataListReq& req);
// Combat alarms; each row's ban is read from its own server.
utility::Response AlarmCheatingList(const forms::AlarmCheatingReq& req);

}  // namespace plindor::gm
