// The gem reports: the daily gems per equipment part with their averages, one server's latest
// part snapshot and the level distribution of each gem type. Stateless apart from the clock;
// the one instance `Gem` is shared by every task.
#pragma once

#include "plindor/forms/feature.hpp"
#include "plindor/platform/bind/fields.hpp"
#include "plindor/platform/bind/form.hpp"
#include "plindor/platform/error.hpp"
#include "plindor/utility/serializer.hpp"

#include <boost/json/value.hpp>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace plindor::service {

// One gem type at one level; level 0 holds the type's total.
struct GemStatRow {
  std::int64_t Index = 0;
  std::string Name;
  std::int64_t Level = 0;
  std::int64_t Count = 0;
  double Ratio = 0;  // percent of the type's total, two decimals
  PLINDOR_FIELDS(GemStatRow, PLINDOR_KEY(Index, "index"), PLINDOR_KEY(Name, "name"), PLINDOR_KEY(Level, "level"),
                 PLINDOR_KEY(Count, "count"), PLINDOR_KEY(Ratio, "ratio"))
};
PLINDOR_JSON(GemStatRow)

class sGem {
 public:
  using Clock = std::function<std::chrono::system_clock::time_point()>;
  explicit sGem(Clock now = std::chrono::system_clock::now) : now_(std::move(now)) {}

  // {"info": the series, "rows": the lines} of day (included) to endDay (excluded), newest
  // first; an empty day is yesterday, an empty end today.
  Result<boost::json::value> QueryGemLog(forms::GemReportReq req) const;
  // The envelope with the part rows of the server's newest gem_stat date; server above 0.
  utility::Response PartStat(std::int64_t serverId) const;
  // The 42 rows, types 1 to 6 by levels 0 to 6, over every day of report_day_gem.
  Result<std::vector<GemStatRow>> Stat(std::int64_t serverId) const;

 private:
  Clock now_;
};

// Adds one report row's part outputs (index 0 is type 1) into the distribution rows.
Result<void> AddGemOutputs(const std::vector<std::string>& outputs, std::vector<GemStatRow>& rows,
                           std::vector<std::int64_t>& totals);

extern const sGem Gem;

}  // namespace plindor::service
