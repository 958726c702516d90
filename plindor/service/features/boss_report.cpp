// The boss days: report_day_boss added up per date, with each day's highest stage from the
// chosen server's bosswar.
#include "plindor/config/db.hpp"
#include "plindor/platform/log/log.hpp"
#include "plindor/schema/model/bosswar.hpp"
#include "plindor/schema/query/query.hpp"
#include "plindor/service/core/channel.hpp"
#include "plindor/service/dash/dash_args.hpp"
#include "plindor/service/features/feature_reports.hpp"
#include "plindor/utility/date.hpp"

#include <boost/json/serialize.hpp>

#include <algorithm>
#include <limits>
#include <map>
#include <optional>

namespace plindor::service {

using model::ReportDayBoss;

std::vector<BossDay> MergeBossDays(const std::vector<ReportDayBoss>& rows) {
  std::vector<BossDay> days;
  for (const ReportDayBoss& r : rows) {
    auto it = std::find_if(days.begin(), days.end(), [&](const BossDay& d) { return d.sums.Date == r.Date; });
    if (it == days.end()) {
      BossDay fresh;
      fresh.sums.Date = r.Date;
      fresh.sums.ChannelID = r.ChannelID;
      it = days.insert(days.end(), std::move(fresh));
    }
    ReportDayBoss& s = it->sums;
    s.PlayerCount += r.PlayerCount;
    s.ChallengeCount += r.ChallengeCount;
    s.MaxStage += r.MaxStage;
    s.ReviveCount += r.ReviveCount;
    s.RepelCount += r.RepelCount;
    s.AwardCount += r.AwardCount;
    s.MinuteMix1 += r.MinuteMix1;
    s.MinuteMix2 += r.MinuteMix2;
    s.MinuteMix3 += r.MinuteMix3;
    s.TotalMinute += r.TotalMinute;
    if (r.ExchangeData.empty()) continue;
    IntCounts row;
    if (auto e = AddCounts(r.ExchangeData, row); !e) {
      log::Warn("ExchangeData Unmarshal err :{}", e.error().message);
      continue;
    }
    for (const auto& [key, count] : row) it->exchange[key] += count;
  }
  return days;
}

std::string ExchangeText(const IntCounts& exchange) {
  std::vector<std::pair<std::string, std::int64_t>> keyed;
  for (const auto& [key, count] : exchange) keyed.emplace_back(std::to_string(key), count);
  std::sort(keyed.begin(), keyed.end());
  boost::json::object out;
  for (auto& [key, count] : keyed) out[key] = count;
  return boost::json::serialize(out);
}

namespace {

// figure × 100 / by in whole numbers, without overflowing the product.
std::int64_t Hundredths(std::int64_t figure, std::int64_t by) {
  return static_cast<std::int64_t>(static_cast<__int128>(figure) * 100 / by);
}

// The day key of a shown date, when it reads as one.
std::optional<std::int32_t> YearDayOf(std::string_view date) {
  auto t = utility::ParseDateLocal(date);
  if (!t) return std::nullopt;
  return utility::GetYearDay2(*t);
}

// Each day key's highest stage: the fighting of its first bosswar row (lowest id), read for all
// the days in one statement. A day without a row is absent; a failed read gives no day.
std::map<std::int32_t, std::int64_t> DayStages(const orm::HandlePtr& game, const std::vector<std::int32_t>& days) {
  std::map<std::int32_t, std::int64_t> out;
  if (days.empty()) return out;
  auto b = query::Use(game).Bosswar();
  auto rows = b.Select(b.ID, b.YearDay, b.Fighting).Where(b.YearDay.In(days)).Order(b.ID).Find();
  if (!rows) return out;
  for (const model::Bosswar& r : *rows) out.try_emplace(r.YearDay, r.Fighting);
  return out;
}

}  // namespace

Result<boost::json::value> sFeatureReports::QueryBossLog(forms::BossReportReq req) const {
  orm::HandlePtr game = req.ServerId > 0 ? config::GDB(req.ServerId) : nullptr;
  if (!game) return Fail("请选择一个有效的服务器");
  const std::int64_t server = req.ServerId;
  if (req.Day.empty()) req.Day = utility::Format(FromSystemClock(now_()) - std::chrono::hours(24));
  if (req.EndDay.empty()) req.EndDay = utility::Format(FromSystemClock(now_()));
  auto t = query::Use(config::DB()).ReportDayBoss();
  orm::Do<ReportDayBoss> rows = Channel.Filter(req.ChannelId)
                                    .Apply(orm::Do<ReportDayBoss>(t), t.ChannelID)
                                    .Where(t.Date.Gte(req.Day), t.Date.Lt(req.EndDay), t.ServerID.Eq(server));
  auto found = rows.Order(t.Date.Desc(), t.ID).Find();
  if (!found) return std::unexpected(found.error());

  static constexpr const char* kSeries[] = {
      "days",           "players",         "maxStage",        "challengeCount",     "reviveCount",
      "repelCount",     "awardCount",      "minuteMix1Count", "minuteMix2Count",    "minuteMix3Count",
      "minuteCount",    "exchangeData",    "avgChallengeCount", "avgReviveCount",   "avgRepelCount",
      "avgAwardCount",  "avgMinuteMix1Count", "avgMinuteMix2Count", "avgMinuteMix3Count", "avgMinuteCount"};
  boost::json::object info;
  for (const char* key : kSeries) info[key] = boost::json::array();
  boost::json::array lines;
  const std::vector<BossDay> merged = MergeBossDays(*found);
  std::vector<std::int32_t> year_days;
  for (const BossDay& d : merged)
    if (auto y = YearDayOf(WithoutMidnightSuffix(d.sums.Date))) year_days.push_back(*y);
  const auto stages = DayStages(game, year_days);
  auto stage_of = [&](std::string_view day) -> std::int64_t {
    auto y = YearDayOf(day);
    auto it = y ? stages.find(*y) : stages.end();
    return it == stages.end() ? 0 : it->second;
  };
  for (const BossDay& d : merged) {
    const ReportDayBoss& s = d.sums;
    const std::string day = WithoutMidnightSuffix(s.Date);
    const std::int64_t players = s.PlayerCount > 1 ? s.PlayerCount : 1;
    std::int64_t minutes = s.MinuteMix1 + s.MinuteMix2 + s.MinuteMix3;
    if (minutes <= 0) minutes = 1;
    const std::string exchange = ExchangeText(d.exchange);
    const double mix1 = static_cast<double>(Hundredths(s.MinuteMix1, minutes));
    const double mix2 = static_cast<double>(Hundredths(s.MinuteMix2, minutes));
    const double mix3 = static_cast<double>(Hundredths(s.MinuteMix3, minutes));
    auto series = [&](const char* key, boost::json::value v) { info[key].as_array().push_back(std::move(v)); };
    series("days", boost::json::value(day));
    series("players", s.PlayerCount);
    series("maxStage", s.MaxStage);
    series("challengeCount", s.ChallengeCount);
    series("reviveCount", s.ReviveCount);
    series("repelCount", s.RepelCount);
    series("awardCount", s.AwardCount);
    series("minuteMix1Count", s.MinuteMix1);
    series("minuteMix2Count", s.MinuteMix2);
    series("minuteMix3Count", s.MinuteMix3);
    series("minuteCount", s.TotalMinute);
    series("exchangeData", boost::json::value(exchange));
    series("avgChallengeCount", Hundredths(s.ChallengeCount, players));
    series("avgReviveCount", Hundredths(s.ReviveCount, players));
    series("avgRepelCount", Hundredths(s.RepelCount, players));
    series("avgAwardCount", Hundredths(s.AwardCount, players));
    series("avgMinuteMix1Count", mix1);
    series("avgMinuteMix2Count", mix2);
    series("avgMinuteMix3Count", mix3);
    series("avgMinuteCount", s.TotalMinute / players);
    auto avg = [&](std::int64_t figure) { return static_cast<double>(Hundredths(figure, players)) / 100; };
    lines.push_back(boost::json::object{{"days", day},
                                        {"players", s.PlayerCount},
                                        {"maxStage", stage_of(day)},
                                        {"challengeCount", s.ChallengeCount},
                                        {"reviveCount", s.ReviveCount},
                                        {"repelCount", s.RepelCount},
                                        {"awardCount", s.AwardCount},
                                        {"minuteMix1Count", s.MinuteMix1},
                                        {"minuteMix2Count", s.MinuteMix2},
                                        {"minuteMix3Count", s.MinuteMix3},
                                        {"minuteCount", s.TotalMinute},
                                        {"exchangeData", exchange},
                                        {"avgChallengeCount", avg(s.ChallengeCount)},
                                        {"avgReviveCount", avg(s.ReviveCount)},
                                        {"avgRepelCount", avg(s.RepelCount)},
                                        {"avgAwardCount", avg(s.AwardCount)},
                                        {"avgMinuteMix1Count", mix1},
                                        {"avgMinuteMix2Count", mix2},
                                        {"avgMinuteMix3Count", mix3},
                                        {"avgMinuteCount", Hundredths(s.TotalMinute, players) / 100}});
  }
  // No day: every series and the lines answer null.
  for (auto& [key, v] : info)
    if (v.as_array().empty()) v = nullptr;
  boost::json::value rows_out = lines.empty() ? boost::json::value(nullptr) : boost::json::value(std::move(lines));
  return boost::json::object{{"info", std::move(info)}, {"rows", std::move(rows_out)}};
}

}  // namespace plindor::service
