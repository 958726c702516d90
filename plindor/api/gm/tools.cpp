/*
 * Starts tool restarts and shows their log. ToolsRestart gathers who is calling and from where,
 * then passes that with the version to gm::Tools; the other two handlers read back a page of runs
 * or a single one. Binding errors and errors from gm::Tools are both answered through
 * RenderGmFailure.
 */
#include "plindor/api/gm/tools.hpp"

#include "plindor/api/gm/gm_answers.hpp"
#include "plindor/forms/gm.hpp"
#include "plindor/forms/http_bind.hpp"
#include "plindor/forms/paging.hpp"
#include "plindor/gm/tools/tools_restart.hpp"
#include "plindor/platform/orm/record_json.hpp"
#include "plindor/utility/serializer.hpp"
#include "plindor/utility/token.hpp"

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/value_from.hpp>

#include <algorithm>

namespace plindor::api {

void ToolsRestart(http::Context& c) {
  forms::ToolsRestartReq form;
  if (auto e = forms::BindJSON(c, form)) return RenderGmFailure(c, e->message);
  // Binding alone does not settle this: an empty version that got through BindJSON is stopped
  // here, before a restart begins.
  if (form.Version.empty()) return RenderGmFailure(c, "版本号不能为空");
  // Without claims admin_id and username keep their defaults, while the IP and user agent are
  // filled in either way.
  gm::RestartCaller caller;
  if (const utility::UserClaims* user = utility::CurrentUser(c)) {
    caller.admin_id = user->ID;
    caller.username = user->UserName;
  }
  caller.ip = c.ClientIP();
  caller.user_agent = std::string(c.Header("User-Agent"));
  // The run goes ahead only with the caller filled in; the fixed "finished" message is sent once
  // this call has returned without an error.
  if (auto r = gm::Tools().ToolsRestart(caller, form.Version); !r) return RenderGmFailure(c, r.error().message);
  utility::RenderJson(c, boost::json::value_from(forms::Resp{0, "Execute Command finished", nullptr}));
}

void ToolsRestartLog(http::Context& c) {
  forms::ToolsRestartLogReq form;
  if (auto e = forms::Bind(c, form)) return RenderGmFailure(c, e->message);
  auto page = gm::Tools().ToolsRestartLogList(form.Page, form.Limit);
  if (!page) return RenderGmFailure(c, page.error().message);
  // The console's pager reads tens of rows, whatever the page size.
  forms::ListRes res = forms::ListHead(form.Page, form.Limit, page->total, forms::Pager::kDashboard, 10);
  // Set after ListHead, which returns a new ListRes: the head supplies the paging fields and the
  // rows are added to it.
  res.List = orm::ToJson(page->rows);
  utility::Render(c, utility::Response{utility::kCodeOK, boost::json::value_from(std::move(res)), "OK", {}});
}

void ToolsRestartView(http::Context& c) {
  forms::ToolsRestartViewReq form;
  if (auto e = forms::Bind(c, form)) return RenderGmFailure(c, e->message);
  auto row = gm::Tools().ToolsRestartView(form.Id);
  if (!row) return RenderGmFailure(c, row.error().message);
  // The single row is sent as the data of a plain Resp, not in the list form that ToolsRestartLog
  // uses.
  utility::RenderJson(c, boost::json::value_from(forms::Resp{0, "", orm::ToJson(*row)}));
}

}  // namespace plindor::api
