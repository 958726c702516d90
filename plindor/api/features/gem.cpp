/*
 * Answers the gem reports from service::Gem. GemLog and GemStat unwrap the result themselves and
 * write data with code 0, or refuse with the error's text. PartStat renders the service's reply
 * unchanged, so its shape is decided there.
 */
#include "plindor/api/features/gem.hpp"

#include "plindor/api/features/report_answer.hpp"
#include "plindor/forms/http_bind.hpp"
#include "plindor/service/features/gem.hpp"
#include "plindor/utility/serializer.hpp"

#include <boost/json/value_from.hpp>

namespace plindor::api {

namespace {

using feature::Refuse;

}  // namespace

void GemLog(http::Context& c) {
  forms::GemReportReq form;
  if (auto e = forms::BindQuery(c, form)) return Refuse(c, e->message);
  auto info = service::Gem.QueryGemLog(std::move(form));
  if (!info) return Refuse(c, info.error().message);
  utility::RenderJson(c, boost::json::object{{"data", std::move(*info)}, {"code", 0}});
}

void PartStat(http::Context& c) {
  forms::GemPartStatReq form;
  if (auto e = forms::BindQuery(c, form)) return Refuse(c, e->message);
  // Zero and negative ids are refused before the service runs, so 1 is the lowest id accepted.
  // GemStat has no such check here and passes its ServerId on as bound.
  if (form.ServerId <= 0) return Refuse(c, "请选择一个有效的服务器");
  utility::Render(c, service::Gem.PartStat(form.ServerId));
}

void GemStat(http::Context& c) {
  forms::GemStatReq form;
  if (auto e = forms::BindQuery(c, form)) return Refuse(c, e->message);
  auto rows = service::Gem.Stat(form.ServerId);
  if (!rows) return Refuse(c, rows.error().message);
  utility::RenderJson(c, boost::json::object{{"data", boost::json::value_from(*rows)}, {"code", 0}});
}

}  // namespace plindor::api
