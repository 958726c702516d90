// The ranked match reports: one player's ranked record, the daily report and the distributions
// of one day's battles (waves, seconds, dans) and of the match seconds. The waves, seconds and
// dan distributions are kept in the report cache until the next local midnight. Stateless; the
// one instance `GrandMaster` is shared by every task.
#pragma once

#include "plindor/forms/feature.hpp"
#include "plindor/forms/feature_answers.hpp"
#include "plindor/platform/error.hpp"
#include "plindor/schema/model/report_day_grandmaster.hpp"
#include "plindor/utility/serializer.hpp"

#include <chrono>
#include <functional>
#include <vector>

namespace plindor::service {

// The widest range a distribution fills value by value.
inline constexpr std::int64_t kMaxDistributionValues = 10000;

class sGrandMaster {
 public:
  using Clock = std::function<std::chrono::system_clock::time_point()>;
  explicit sGrandMaster(Clock now = std::chrono::system_clock::now) : now_(std::move(now)) {}

  // The envelope with the player's grandmaster row, or null when there is none.
  utility::Response Get(std::int64_t playerId) const;
  // Dates from Day (included) to EndDay (excluded), newest first; an empty day is yesterday, an
  // empty end today.
  Result<std::vector<model::ReportDayGrandmaster>> QueryLog(forms::GrandmasterReportReq req) const;
  // Every value of the range is answered, in order, those without battles with 0. A range wider
  // than kMaxDistributionValues is refused.
  Result<std::vector<forms::GrandmasterWaves>> Waves(const forms::GrandmasterWavesReq& req) const;
  Result<std::vector<forms::GrandmasterSeconds>> Seconds(const forms::GrandmasterSecondsReq& req) const;
  // Players by the dan of their latest score of the day, by dan id. `scored` tells a day whose
  // scores all map to no dan (answered as null) from a day without any score (an empty list).
  struct DanDistribution {
    std::vector<forms::GrandmasterDan> dans;
    bool scored = false;
  };
  Result<DanDistribution> Dan(const forms::GrandmasterDanReq& req) const;
  Result<std::vector<forms::GrandmasterMatch>> Match(const forms::GrandmasterMatchReq& req) const;

 private:
  std::int64_t Now() const;
  Clock now_;
};

extern const sGrandMaster GrandMaster;

}  // namespace plindor::service
