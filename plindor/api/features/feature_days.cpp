#include "plindor/api/features/feature_days.hpp"

#include "plindor/forms/http_bind.hpp"
#include "plindor/platform/orm/record_json.hpp"
#include "plindor/service/features/feature_days.hpp"
#include "plindor/utility/serializer.hpp"

#include <boost/json/value_from.hpp>

namespace plindor::api {

namespace {

void Refuse(http::Context& c, std::string_view msg) {
  utility::RenderJson(c, boost::json::object{{"code", 1}, {"msg", msg}});
}

// Binds the query into Form, runs the report and answers {"code":0,"data":...} or a refusal.
struct ValueFrom {
  template <class T>
  boost::json::value operator()(const T& v) const {
    return boost::json::value_from(v);
  }
};

template <class Form, class Query, class Write = ValueFrom>
void Report(http::Context& c, Query&& query, Write write = {}) {
  Form form;
  if (auto e = forms::BindQuery(c, form)) return Refuse(c, e->message);
  auto data = query(std::move(form));
  if (!data) return Refuse(c, data.error().message);
  utility::RenderJson(c, boost::json::object{{"code", 0}, {"data", write(*data)}});
}

}  // namespace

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
  Report<forms::ExpeditionFloorReq>(
      c, [](forms::ExpeditionFloorReq f) { return service::FeatureDays.QueryExpeditionFloor(std::move(f)); },
      [](const model::ReportDayExpedition& r) { return orm::ToJson(r); });
}

}  // namespace plindor::api
