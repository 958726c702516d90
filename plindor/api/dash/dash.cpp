/*
 * Serves the dashboard queries: a handler binds its form if it takes one, asks the dash service or
 * the loaded game data, and renders the result. The answers come in several shapes: the usual
 * envelope, a bare object with code and data, a reply struct rendered as it is, or a workbook. The
 * small templates at the top cover the shapes that several handlers share. The forms, and so the
 * state of a request, live on the handler's stack.
 */
#include "plindor/api/dash/dash.hpp"

#include "plindor/api/features/report_answer.hpp"
#include "plindor/api/core/error_response.hpp"
#include "plindor/api/core/excel_export.hpp"
#include "plindor/forms/paging.hpp"
#include "plindor/gm/console/console_settings.hpp"
#include "plindor/gmdata/gmdata.hpp"
#include "plindor/platform/json/write.hpp"
#include "plindor/forms/http_bind.hpp"
#include "plindor/service/dash/dash.hpp"
#include "plindor/service/dash/dash_args.hpp"
#include "plindor/service/core/user_envelope.hpp"
#include "plindor/utility/date.hpp"
#include "plindor/utility/serializer.hpp"

#include <boost/json/value_from.hpp>

#include <cstdint>
#include <utility>

namespace plindor::api {

namespace {

using feature::Refuse;

// This shape has no msg, unlike the envelopes built with service::Ok, so moving a handler from one
// to the other changes what the console receives.
void DashAnswer(http::Context& c, boost::json::value data) {
  utility::RenderJson(c, boost::json::object{{"code", 0}, {"data", std::move(data)}});
}

// For service answers that hold either a value or a refusal. The refusal has to be tested first,
// because std::get<T> throws when the variant holds the other alternative.
template <class T>
void AnswerOrRefuse(http::Context& c, std::variant<T, service::Refusal> answer) {
  if (auto* refusal = std::get_if<service::Refusal>(&answer)) return Refuse(c, refusal->msg);
  DashAnswer(c, boost::json::value_from(std::get<T>(answer)));
}

// The envelope of a ListRes whose paging fields stay 0; no rows give a null list unless asked.
template <class T>
void AnswerList(http::Context& c, const Result<std::vector<T>>& rows, bool empty_as_list = false) {
  if (!rows) return Refuse(c, rows.error().message);
  forms::ListRes res;
  // With empty_as_list set, an empty vector is converted as well and goes out as [].
  if (!rows->empty() || empty_as_list) res.List = boost::json::value_from(*rows);
  utility::Render(c, service::Ok("OK", boost::json::value_from(std::move(res))));
}

}  // namespace

void DashboardBasicInfo(http::Context& c) {
  forms::DieDataReq form;
  if (auto e = forms::BindQueryLoosely(c, form)) return Refuse(c, e->message);
  // Zero and negative ids are refused here, before any server is looked up.
  if (form.ServerId <= 0) return Refuse(c, "请选择一个有效的服务器");
  // Only the success of the lookup matters: the server it yields is dropped, and the counters are
  // queried by id.
  if (auto server = service::ServerOf(form.ServerId); !server) return Refuse(c, server.error().message);
  auto counters = service::Dash.QueryBasicInfo(form.ServerId, form.Day);
  if (!counters) return Refuse(c, counters.error().message);
  forms::BasicRespData reply;
  reply.Data = std::move(*counters);
  // The reply struct is the whole body here; it is not placed inside a service::Ok envelope.
  utility::RenderJson(c, boost::json::value_from(reply));
}

void Console(http::Context& c) {
  auto n = service::Dash.Console();
  if (!n) return utility::Render(c, service::BadInput(n.error()));
  utility::Render(c, service::Ok("OK", boost::json::object{{"TotalUser", n->TotalUser},
                                                           {"Today", n->Today},
                                                           {"Week", n->Week},
                                                           {"Moon", n->Moon}}));
}

void GradeDistribution(http::Context& c) {
  forms::GradeDistributionReq form;
  if (auto e = forms::BindQueryLoosely(c, form)) return Refuse(c, e->message);
  auto answer = service::Dash.GradeDistribution(form);
  // The same kind of variant as in AnswerOrRefuse, unpacked by hand because the value goes into
  // the service::Ok envelope rather than the bare code and data.
  if (auto* refusal = std::get_if<service::Refusal>(&answer)) return Refuse(c, refusal->msg);
  utility::Render(c, service::Ok("OK", std::move(std::get<boost::json::value>(answer))));
}

void HeroLevelDistribution(http::Context& c) {
  forms::HeroLevelDistributedReq form;
  if (auto e = forms::BindQuery(c, form)) return Refuse(c, e->message);
  AnswerOrRefuse(c, service::Dash.QueryRolesLog(std::move(form)));
}

void DashboardUserRolesMap(http::Context& c) {
  forms::GoodsReportReq form;
  if (auto e = forms::BindQueryLoosely(c, form)) return Refuse(c, e->message);
  AnswerOrRefuse(c, service::Dash.QueryUserRolesMap(form.ChannelId, form.Day, form.EndDay, form.ServerId));
}

void DashboardBasicReport(http::Context& c) {
  forms::BasicReportReq form;
  if (auto e = forms::BindQueryLoosely(c, form)) return Refuse(c, e->message);
  auto answer = service::Dash.QueryBasicReport(form);
  if (!answer) return Refuse(c, answer.error().message);
  // Two layers are unpacked: the Result tells whether the query worked, the variant inside it
  // whether a workbook or a page came back. SendExcel completes the answer, so nothing may be
  // rendered after it.
  if (auto* download = std::get_if<service::ExcelDownload>(&*answer)) return SendExcel(c, *download);
  auto& page = std::get<forms::BasicReportRespData>(*answer);
  // The console's pager reads tens of days, whatever the page size.
  forms::ListRes res = forms::ListHead(form.Page, form.PerPage, page.Total, forms::Pager::kDashboard, 10);
  // The paging figures are already in res; without rows, List stays as ListHead left it while the
  // total is still sent.
  if (!page.Data.empty()) res.List = boost::json::value_from(page.Data);
  utility::Render(c, service::Ok("OK", boost::json::value_from(std::move(res))));
}

void DashboardBasicRetention(http::Context& c) {
  forms::QueryBasicRetentionReq form;
  if (auto e = forms::BindQuery(c, form)) return Refuse(c, e->message);
  auto answer = service::Dash.QueryBasicRetention(form);
  if (!answer) return Refuse(c, answer.error().message);
  DashAnswer(c, std::move(*answer));
}

void DashboadLoginLog(http::Context& c) {
  forms::LoginlogReq form;
  if (auto e = forms::BindQueryLoosely(c, form)) return Refuse(c, e->message);
  AnswerList(c, service::Dash.QueryLoginLog(form));
}

void DashboardChapterPassLog(http::Context& c) {
  forms::GoodsReportReq form;
  if (auto e = forms::BindQueryLoosely(c, form)) return Refuse(c, e->message);
  // Without a day the report takes the moment 24 hours ago: a call at 09:00 on 10 May asks for 9
  // May. Only Day is filled in; the form's EndDay stays as it was bound.
  if (form.Day.empty()) form.Day = utility::Format(NowTime() - std::chrono::hours(24));
  AnswerList(c, service::Dash.QueryChapterPassLog(form));
}

void DashboadUserChaperLog(http::Context& c) {
  forms::UserChapterLogReq form;
  if (auto e = forms::BindQuery(c, form)) return Refuse(c, e->message);
  // The final true makes a query without rows answer with an empty list, where the other
  // AnswerList callers send null.
  AnswerList(c, service::Dash.QueryUserChapterLog(form), true);
}

void GetAllChaptersInfo(http::Context& c) {
  boost::json::value chapters = nullptr;
  // An empty chapter table leaves the value null, and AllChapters is not called.
  if (!gmdata::Chapters.Get()->empty()) chapters = gm_services::AllChapters();
  // The chapters are serialised first and then sent as a JSON string, so data holds text that the
  // reader must parse a second time. Passing the value itself would change the type of data.
  DashAnswer(c, boost::json::value(json::Serialize(chapters)));
}

void DashboardDieLog(http::Context& c) {
  forms::DieDataReq form;
  // A bind failure goes through ErrorResponse here, which gives the dictionary texts of the first
  // failing field; the other handlers here pass the binder's own message to Refuse.
  if (auto e = forms::BindQuery(c, form)) return utility::Render(c, ErrorResponse(*e));
  auto page = service::Dash.QueryUserDieLog(form);
  if (!page) return Refuse(c, page.error().message);
  utility::Render(c, service::Ok("OK", boost::json::value_from(*page)));
}

void DashboadConditionUsers(http::Context& c) {
  forms::DieDataReq form;
  if (auto e = forms::BindQueryLoosely(c, form)) return Refuse(c, e->message);
  AnswerList(c, service::Dash.QueryConditionUsers(form));
}

}  // namespace plindor::api
