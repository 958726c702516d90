// The daily feature reports read straight from the statistics job's tables: the treasure chest
// days, the disconnect days and the boss days. Stateless apart from the clock; the one instance
// `FeatureReports` is shared by every task.
#pragma once

#include "plindor/forms/feature.hpp"
#include "plindor/platform/error.hpp"
#include "plindor/service/core/report_columns.hpp"
#include "plindor/schema/model/report_day_boss.hpp"
#include "plindor/schema/model/report_day_disconnect.hpp"
#include "plindor/schema/model/report_day_treasure_chest.hpp"

#include <boost/json/value.hpp>

#include <chrono>
#include <functional>
#include <vector>

namespace plindor::service {

// Disconnect days, newest first, with their number.
struct DisconnectDays {
  std::vector<model::ReportDayDisconnect> rows;
  std::int64_t total = 0;
};

// The boss rows of one date added up as the answer's 64-bit figures, with their exchanges merged
// key by key.
struct BossDay {
  std::string date;  // as stored
  std::int64_t players = 0, challenges = 0, stages = 0, revives = 0, repels = 0, awards = 0;
  std::int64_t mix1 = 0, mix2 = 0, mix3 = 0, minutes = 0;
  IntCounts exchange;
};

// Adds the rows, in their order, into one entry per date text, entries in the order their dates
// first came. An exchange text that is not an object of integer counts is logged and left out;
// the row's other figures still count. A sum beyond 64 bits is the error.
Result<std::vector<BossDay>> MergeBossDays(const std::vector<model::ReportDayBoss>& rows);

// The exchange counts as a JSON object, keys in ascending text order ("{}" when none).
std::string ExchangeText(const IntCounts& exchange);

class sFeatureReports {
 public:
  using Clock = std::function<std::chrono::system_clock::time_point()>;
  explicit sFeatureReports(Clock now = std::chrono::system_clock::now) : now_(std::move(now)) {}

  // Rows of day (included) to endDay (excluded), newest first, as stored; an empty day is seven
  // days ago, an empty end today.
  Result<std::vector<model::ReportDayTreasureChest>> QueryTreasureChestList(forms::TreasureChestReportReq req) const;

  // One line per date from day to endDay, both included, counters summed over its rows; the
  // dates are taken as sent.
  Result<DisconnectDays> QueryDisconnectList(const forms::DisconnectListReq& req) const;

  // {"info": the series, "rows": the lines} of day (included) to endDay (excluded), newest first;
  // an empty day is yesterday, an empty end today. `req.ServerId` must name a configured game
  // database, whose bosswar gives each day's stage.
  Result<boost::json::value> QueryBossLog(forms::BossReportReq req) const;

 private:
  Clock now_;
};

extern const sFeatureReports FeatureReports;

}  // namespace plindor::service
