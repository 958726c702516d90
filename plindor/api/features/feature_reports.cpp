/*
 * Answers three day reports, each by binding the query, calling service::FeatureReports and
 * stopping at the first failure with Refuse. The chest and boss reports write their own object
 * with code 0 and data. The disconnect list instead puts a paged ListRes inside the service::Ok
 * envelope, though its failures keep the Refuse shape.
 */
#include "plindor/api/features/feature_reports.hpp"

#include "plindor/api/features/report_answer.hpp"
#include "plindor/forms/http_bind.hpp"
#include "plindor/forms/paging.hpp"
#include "plindor/platform/orm/record_json.hpp"
#include "plindor/service/core/user_envelope.hpp"
#include "plindor/service/features/feature_reports.hpp"
#include "plindor/utility/serializer.hpp"

#include <boost/json/value_from.hpp>

namespace plindor::api {

namespace {

using feature::Refuse;

}  // namespace

void GetTreasureChestList(http::Context& c) {
  forms::TreasureChestReportReq form;
  if (auto e = forms::BindQuery(c, form)) return Refuse(c, e->message);
  auto rows = service::FeatureReports.QueryTreasureChestList(std::move(form));
  if (!rows) return Refuse(c, rows.error().message);
  utility::RenderJson(c, boost::json::object{{"code", 0}, {"data", orm::ToJson(*rows)}});
}

void DashboardDisconnectList(http::Context& c) {
  forms::DisconnectListReq form;
  if (auto e = forms::BindQueryLoosely(c, form)) return Refuse(c, e->message);
  // The form is passed without a move because Page and PerPage are read again below for the list
  // head.
  auto days = service::FeatureReports.QueryDisconnectList(form);
  if (!days) return Refuse(c, days.error().message);
  // Every day is listed; the console's pager reads tens of days.
  forms::ListRes res = forms::ListHead(form.Page, form.PerPage, days->total, forms::Pager::kDashboard, 10);
  res.List = orm::ToJson(days->rows);
  utility::Render(c, service::Ok("OK", boost::json::value_from(std::move(res))));
}

void DashboardBossLog(http::Context& c) {
  forms::BossReportReq form;
  if (auto e = forms::BindQuery(c, form)) return Refuse(c, e->message);
  auto info = service::FeatureReports.QueryBossLog(std::move(form));
  if (!info) return Refuse(c, info.error().message);
  // The result is moved into the reply, so info must not be read after this line.
  utility::RenderJson(c, boost::json::object{{"data", std::move(*info)}, {"code", 0}});
}

}  // namespace plindor::api
