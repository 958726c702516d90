/*
 * Answers the treasure reports. Each handler binds its query if it has one, and passes the
 * service's result straight to TreasureAnswer, which alone decides between refusal, null and a
 * list. A new report returning a vector of rows can reuse it as it stands.
 */
#include "plindor/api/features/treasure.hpp"

#include "plindor/api/features/report_answer.hpp"
#include "plindor/forms/http_bind.hpp"
#include "plindor/service/features/treasure.hpp"
#include "plindor/utility/serializer.hpp"

#include <boost/json/value_from.hpp>

namespace plindor::api {

namespace {

using feature::Refuse;

// {"data": the elements (null for none), "code": 0}, or the failure's text.
template <class Row>
void TreasureAnswer(http::Context& c, const Result<std::vector<Row>>& rows) {
  // Must come before the line below, which dereferences rows.
  if (!rows) return Refuse(c, rows.error().message);
  // Without this test an empty vector would be written as [] instead of null.
  boost::json::value data = rows->empty() ? boost::json::value(nullptr) : boost::json::value_from(*rows);
  utility::RenderJson(c, boost::json::object{{"data", std::move(data)}, {"code", 0}});
}

}  // namespace

void GetTreasureList(http::Context& c) {
  forms::TreasureReportReq form;
  if (auto e = forms::BindQuery(c, form)) return Refuse(c, e->message);
  // The returned result is a temporary bound to a const reference; it lives until TreasureAnswer
  // returns, which is long enough because the reply is built inside that call.
  TreasureAnswer(c, service::Treasure.QueryTreasureLog(std::move(form)));
}

void TreasurePlayerLevel(http::Context& c) {
  forms::TreasurePlayerLevelReq form;
  if (auto e = forms::BindQuery(c, form)) return Refuse(c, e->message);
  TreasureAnswer(c, service::Treasure.PlayerLevel(form));
}

// Takes no parameters, so nothing is bound and only the service can fail.
void TreasureRoleWear(http::Context& c) { TreasureAnswer(c, service::Treasure.RoleWear()); }

void TreasureLevel(http::Context& c) {
  forms::TreasureLevelReq form;
  if (auto e = forms::BindQuery(c, form)) return Refuse(c, e->message);
  TreasureAnswer(c, service::Treasure.Level(form));
}

void TreasureStar(http::Context& c) {
  forms::TreasureStarReq form;
  if (auto e = forms::BindQuery(c, form)) return Refuse(c, e->message);
  TreasureAnswer(c, service::Treasure.Star(form.ServerId));
}

}  // namespace plindor::api
