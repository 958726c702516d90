/*
 * Answers the ranked match reports. The list, waves, seconds, dan and match handlers go through
 * feature::Report and differ in the query lambda and in the writer that turns the result into
 * JSON. The writers matter because they decide whether an empty result reaches the console as null
 * or as an empty list. Get renders the service's reply unchanged.
 */
#include "plindor/api/features/grandmaster.hpp"

#include "plindor/api/features/report_answer.hpp"
#include "plindor/platform/orm/record_json.hpp"
#include "plindor/service/core/user_envelope.hpp"
#include "plindor/service/features/grandmaster.hpp"

namespace plindor::api {

using feature::Refuse;
using feature::Report;

namespace {

// An empty distribution is answered as null.
struct ListOrNull {
  // A template, so one writer serves the waves, seconds and match rows, whatever their element
  // type, as long as value_from can convert it.
  template <class T>
  boost::json::value operator()(const std::vector<T>& rows) const {
    return rows.empty() ? boost::json::value(nullptr) : boost::json::value_from(rows);
  }
};

}  // namespace

void GetGrandmaster(http::Context& c) {
  forms::GetGrandmasterReq form;
  if (auto e = forms::BindQuery(c, form)) return Refuse(c, e->message);
  utility::Render(c, service::GrandMaster.Get(form.PlayerId));
}

// The console's form only: the game is not told, so the answer repeats the request.
void SetGrandmasterDanScore(http::Context& c) {
  forms::SetGrandmasterDanScoreReq form;
  if (auto e = forms::Bind(c, form)) return Refuse(c, e->message);
  utility::Render(c, service::Ok("OK", boost::json::object{{"playerid", form.PlayerId}, {"danScore", form.DanScore}}));
}

void GetGrandmasterList(http::Context& c) {
  Report<forms::GrandmasterReportReq>(
      c, [](forms::GrandmasterReportReq f) { return service::GrandMaster.QueryLog(std::move(f)); },
      [](const std::vector<model::ReportDayGrandmaster>& rows) {
        // Same null rule as ListOrNull, which can't be used here because these are database
        // records written by orm::ToJson, not value_from.
        return rows.empty() ? boost::json::value(nullptr) : orm::ToJson(rows);
      });
}

void GrandmasterWaves(http::Context& c) {
  Report<forms::GrandmasterWavesReq>(
      c, [](const forms::GrandmasterWavesReq& f) { return service::GrandMaster.Waves(f); }, ListOrNull{});
}

void GrandmasterSeconds(http::Context& c) {
  Report<forms::GrandmasterSecondsReq>(
      c, [](const forms::GrandmasterSecondsReq& f) { return service::GrandMaster.Seconds(f); }, ListOrNull{});
}

// A day without scores is an empty list; scores that all map to no dan are null.
void GrandmasterDan(http::Context& c) {
  Report<forms::GrandmasterDanReq>(
      c, [](const forms::GrandmasterDanReq& f) { return service::GrandMaster.Dan(f); },
      [](const service::sGrandMaster::DanDistribution& d) {
        // Null needs both conditions. With scored false and dans empty the test fails and
        // value_from gives []; with scored true and dans empty it gives null; a filled dans is
        // written as a list whatever scored says.
        return d.scored && d.dans.empty() ? boost::json::value(nullptr) : boost::json::value_from(d.dans);
      });
}

void GrandmasterMatch(http::Context& c) {
  Report<forms::GrandmasterMatchReq>(
      c, [](const forms::GrandmasterMatchReq& f) { return service::GrandMaster.Match(f); }, ListOrNull{});
}

}  // namespace plindor::api
