// Handlers of the alarm lists: data alarms, combat alarms and the attribute alarms, which have
// no table yet and answer an empty page. Stateless; any request thread.
#pragma once

namespace plindor::http {
class Context;
}

namespace plindor::api {

void AlarmGameDataList(http::Context& c);  // GET /api/alarm/game/list
void AlarmCheatingList(http::Context& c);  // GET /api/alarm/cheating/list
void AlarmAttrList(http::Context& c);      // GET /api/alarm/attr/list

}  // namespace plindor::api
