// Handlers of the tool restarts: start a run, page through the runs, open one. Stateless; any
// request thread.
#pragma once

namespace plindor::http {
class Context;
}

namespace plindor::api {

void ToolsRestart(http::Context& c);      // POST /api/gm/tools/restart
void ToolsRestartLog(http::Context& c);   // GET /api/gm/tools/restart_log
void ToolsRestartView(http::Context& c);  // GET /api/gm/tools/restartView

}  // namespace plindor::api
