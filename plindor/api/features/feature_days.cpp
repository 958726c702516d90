/*
 * Answers the daily reports, nearly all through feature::Report: it binds the query, runs the
 * lambda on the form and wraps the outcome as code 0 with data or code 1 with a message. The
 * lambdas take the form by value, so they own it and can move it into the service.
 */
#include "plindor/api/features/feature_days.hpp"

#include "plindor/api/features/report_answer.hpp"
#include "plindor/platform/orm/record_json.hpp"
#include "plindor/service/features/feature_days.hpp"

namespace plindor::api {

using feature::Report;

void LevelOutputLog(http::Context& c) {
  Report<forms::LevelOutputReq>(c, [](forms::LevelOutputReq f) { return service::LevelOutput.QueryLog(f); });
}

void DashboardDuelLog(http::Context& c) {
  Report<forms::DuelReportReq>(c, [](forms::DuelReportReq f) { return service::FeatureDays.QueryDuelLog(std::move(f)); });
}

void DashboardIdiomLog(http::Context& c) {
  Report<forms::IdiomReportReq>(c,
                                [](forms::IdiomReportReq f) { return service::FeatureDays.QueryIdiomLog(std::move(f)); });
}

void DashboardExpeditionLog(http::Context& c) {
  Report<forms::ExpeditionReportReq>(
      c, [](forms::ExpeditionReportReq f) { return service::FeatureDays.QueryExpeditionLog(std::move(f)); });
}

void DashboardExpeditionFloor(http::Context& c) {
  // The third argument replaces Report's default value_from, because the result is a single
  // database record that orm::ToJson writes.
  Report<forms::ExpeditionFloorReq>(
      c, [](forms::ExpeditionFloorReq f) { return service::FeatureDays.QueryExpeditionFloor(std::move(f)); },
      [](const model::ReportDayExpedition& r) { return orm::ToJson(r); });
}

void DashboardGudongLog(http::Context& c) {
  forms::GoodsReportReq form;
  // Spelled out by hand since Report binds with BindQuery and this route binds loosely; both
  // failure paths and the success keep Report's shape.
  if (auto e = forms::BindQueryLoosely(c, form)) return feature::Refuse(c, e->message);
  auto data = service::FeatureDays.QueryGudongLog(std::move(form));
  if (!data) return feature::Refuse(c, data.error().message);
  utility::RenderJson(c, boost::json::object{{"code", 0}, {"data", boost::json::value_from(*data)}});
}

}  // namespace plindor::api
