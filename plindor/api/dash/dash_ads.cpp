/*
 * Serves the condition, goods and advertising reports: a handler binds its query if it takes one,
 * asks the dash service, and refuses with the error's text if either step fails. Most results go
 * through Page, which joins the rows with paging figures chosen by the handler. Those figures are
 * real for the reports that page and fixed for those that do not. The dictionary, the chart and
 * the first-ad total are rendered in shapes of their own.
 */
#include "plindor/api/dash/dash_ads.hpp"

#include "plindor/api/features/report_answer.hpp"
#include "plindor/api/core/excel_export.hpp"
#include "plindor/forms/http_bind.hpp"
#include "plindor/forms/paging.hpp"
#include "plindor/platform/orm/record_json.hpp"
#include "plindor/service/core/user_envelope.hpp"
#include "plindor/service/dash/dash.hpp"
#include "plindor/utility/serializer.hpp"

#include <boost/json/value_from.hpp>

namespace plindor::api {

namespace {

using feature::Refuse;

// The list page of a report: the lines (null for none) under the given paging figures.
template <class Item>
void Page(http::Context& c, const std::vector<Item>& lines, forms::ListRes res) {
  // Without rows, List keeps the value it has in the given ListRes, so the paging figures go out
  // even when there is nothing to show.
  if (!lines.empty()) res.List = boost::json::value_from(lines);
  utility::Render(c, service::Ok("OK", boost::json::value_from(std::move(res))));
}

}  // namespace

void DashboardEventReport(http::Context& c) {
  forms::ConditionReportReq form;
  if (auto e = forms::BindQueryLoosely(c, form)) return Refuse(c, e->message);
  auto page = service::Dash.QueryConditionReport(form);
  if (!page) return Refuse(c, page.error().message);
  // The console's pager reads tens of days, whatever the page size.
  Page(c, page->Data, forms::ListHead(form.Page, form.PerPage, page->Total, forms::Pager::kDashboard, 10));
}

void DashboadDict(http::Context& c) {
  auto items = service::Dash.QueryAllEventItems();
  if (!items) return Refuse(c, items.error().message);
  // The items are the whole body, with no code or msg around them; only a failure uses the refusal
  // shape.
  utility::RenderJson(c, *items);
}

void DashboardGoodsReport(http::Context& c) {
  forms::GoodsReportReq form;
  if (auto e = forms::BindQueryLoosely(c, form)) return Refuse(c, e->message);
  auto page = service::Dash.QueryGoodsReport(std::move(form));
  if (!page) return Refuse(c, page.error().message);
  // This report does not page: its figures are all zero, even when there are rows.
  Page(c, page->Data, forms::ListHead(0, 0, 0));
}

void DashboardAdvEcharts(http::Context& c) {
  forms::QueryAdvEchartsReq form;
  if (auto e = forms::BindQuery(c, form)) return Refuse(c, e->message);
  auto chart = service::Dash.QueryAdvEcharts(std::move(form));
  if (!chart) return Refuse(c, chart.error().message);
  // A bare object with code and data, without the msg and paging fields that the list reports
  // carry.
  utility::RenderJson(c, boost::json::object{{"code", 0}, {"data", boost::json::value_from(*chart)}});
}

void DashboardAdvReport(http::Context& c) {
  forms::AdvReportReq form;
  if (auto e = forms::BindQueryLoosely(c, form)) return Refuse(c, e->message);
  // Overwrites whatever page size the request sent. It must come before the query, since the form
  // is moved into the service on the next line.
  form.PerPage = 1000;
  auto page = service::Dash.QueryAdvReport(std::move(form));
  if (!page) return Refuse(c, page.error().message);
  Page(c, page->Data, forms::ListHead(100, 1, 1));  // fixed figures: one page of every row
}

void DashboardFirstAdv(http::Context& c) {
  forms::FirstAdvReq form;
  if (auto e = forms::BindQueryLoosely(c, form)) return Refuse(c, e->message);
  auto page = service::Dash.QueryFirstAdv(form);
  if (!page) return Refuse(c, page.error().message);
  // Page and size come from the request and the total from the query. Unlike the condition report,
  // this leaves the last argument of ListHead at its default.
  Page(c, page->Data, forms::ListHead(form.Page, form.PerPage, page->Total, forms::Pager::kDashboard));
}

void DashboardFirstAdvStat(http::Context& c) {
  forms::FirstAdvReq form;
  if (auto e = forms::BindQueryLoosely(c, form)) return Refuse(c, e->message);
  // Takes the same form as DashboardFirstAdv but yields a single record, so it is converted with
  // orm::ToJson and sent without paging figures.
  auto total = service::Dash.QueryFirstAdvStat(form);
  if (!total) return Refuse(c, total.error().message);
  utility::Render(c, service::Ok("OK", orm::ToJson(*total)));
}

void DashboardAdvSumm(http::Context& c) {
  forms::AdvSummReq form;
  if (auto e = forms::BindQueryLoosely(c, form)) return Refuse(c, e->message);
  auto answer = service::Dash.QueryAdvSumm(form);
  if (!answer) return Refuse(c, answer.error().message);
  // An export ends here with the file as the body; only the other alternative of the variant
  // reaches Page below, so the std::get there cannot throw.
  if (auto* download = std::get_if<service::ExcelDownload>(&*answer)) return SendExcel(c, *download);
  const auto& page = std::get<forms::AdvSummRespData>(*answer);
  Page(c, page.Data, forms::ListHead(form.Page, form.PerPage, page.Total, forms::Pager::kDashboard));
}

void DashboardAdvDetails(http::Context& c) {
  forms::AdvDetailsReq form;
  if (auto e = forms::BindQueryLoosely(c, form)) return Refuse(c, e->message);
  auto page = service::Dash.QueryAdvDetailsReq(std::move(form));
  if (!page) return Refuse(c, page.error().message);
  Page(c, page->Data, forms::ListHead(100, 100, 1));  // fixed figures: one page of every row
}

void DashboardAdvUserDetails(http::Context& c) {
  forms::AdvUserDetailsReq form;
  if (auto e = forms::BindQueryLoosely(c, form)) return Refuse(c, e->message);
  // The form's own check is a separate step after binding and runs before the query, so a form
  // that fails it never reaches the service. Both failures are refused with their own text.
  if (auto e = form.Check()) return Refuse(c, e->message);
  auto page = service::Dash.QueryAdvUserDetails(form);
  if (!page) return Refuse(c, page.error().message);
  Page(c, page->Data, forms::ListHead(100, 100, 1));  // fixed figures: one page of every row
}

}  // namespace plindor::api
