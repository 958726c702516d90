// The level output report and the daily reports of the duel, idiom, expedition and antiques
// games: sums of the report tables report_level_output, report_day_duel, report_day_idiom,
// report_day_expedition and report_day_gudong. Stateless; the instances are shared by every task.
#pragma once

#include "plindor/forms/dash.hpp"
#include "plindor/forms/feature.hpp"
#include "plindor/forms/feature_answers.hpp"
#include "plindor/platform/error.hpp"
#include "plindor/schema/model/report_day_expedition.hpp"

#include <chrono>
#include <functional>

namespace plindor::service {

class sLevelOutput {
 public:
  // Levels from StartLevel (included) to EndLevel (excluded), highest first; no paging.
  Result<forms::LevelOutputInfo> QueryLog(const forms::LevelOutputReq& req) const;
};

extern const sLevelOutput LevelOutput;

// The per-day feature reports. An empty day is yesterday, an empty end today; the end is excluded.
class sFeatureDays {
 public:
  using Clock = std::function<std::chrono::system_clock::time_point()>;
  explicit sFeatureDays(Clock now = std::chrono::system_clock::now) : now_(std::move(now)) {}

  Result<forms::DuelInfo> QueryDuelLog(forms::DuelReportReq req) const;
  Result<forms::IdiomInfo> QueryIdiomLog(forms::IdiomReportReq req) const;
  Result<forms::ExpeditionInfo> QueryExpeditionLog(forms::ExpeditionReportReq req) const;
  // "endDay" has no default here.
  Result<forms::GudongInfo> QueryGudongLog(forms::GoodsReportReq req) const;
  // The day's first row with the floor failures of all its rows; an empty record when none.
  Result<model::ReportDayExpedition> QueryExpeditionFloor(forms::ExpeditionFloorReq req) const;

 private:
  void DefaultRange(forms::DayRangePageReq& req) const;
  Clock now_;
};

extern const sFeatureDays FeatureDays;

// The share of adjusted duels as "33.33%"; no duels give "0.00%".
std::string DuelRate(std::int64_t adjustments, std::int64_t duels);

}  // namespace plindor::service
