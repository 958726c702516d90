// The boss days: report_day_boss added up per date, with each day's highest stage from the
// chosen server's bosswar.
#include "plindor/config/db.hpp"
#include "plindor/platform/orm/id_list.hpp"
#include "plindor/platform/log/log.hpp"
#include "plindor/schema/model/bosswar.hpp"
#include "plindor/schema/query/query.hpp"
#include "plindor/service/core/channel.hpp"
#include "plindor/service/core/checked_sum.hpp"
#include "plindor/service/dash/dash_args.hpp"
#include "plindor/service/features/feature_reports.hpp"
#include "plindor/utility/date.hpp"

#include <boost/json/serialize.hpp>
#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <map>
#include <optional>

namespace plindor::service {

using model::ReportDayBoss;

// Folds the report rows into one entry per date. Days keep the order in which their dates first
// appear, so the caller's sorting carries through to the result. A sum that fails ends the whole
// merge, while exchange data that does not decode is only logged and left out.
Result<std::vector<BossDay>> MergeBossDays(const std::vector<ReportDayBoss>& rows) {
  std::vector<BossDay> days;
  for (const ReportDayBoss& r : rows) {
    auto it = std::find_if(days.begin(), days.end(), [&](const BossDay& d) { return d.date == r.Date; });
    if (it == days.end()) it = days.insert(days.end(), BossDay{.date = r.Date});
    // Taken after the insert, which may move the vector's storage, and not kept beyond this row
    // for the same reason.
    BossDay& d = *it;
    // The stage is added up like the other figures, so d.stages is a sum over the day's rows and
    // not their maximum.
    auto added = AddAll({{&d.players, r.PlayerCount, "player_count"},
                         {&d.challenges, r.ChallengeCount, "challenge_count"},
                         {&d.stages, r.MaxStage, "max_stage"},
                         {&d.revives, r.ReviveCount, "revive_count"},
                         {&d.repels, r.RepelCount, "repel_count"},
                         {&d.awards, r.AwardCount, "award_count"},
                         {&d.mix1, r.MinuteMix1, "minute_mix1"},
                         {&d.mix2, r.MinuteMix2, "minute_mix2"},
                         {&d.mix3, r.MinuteMix3, "minute_mix3"},
                         {&d.minutes, r.TotalMinute, "total_minute"}},
                        r.Date);
    if (!added) return std::unexpected(added.error());
    // The row's other figures are already added at this point; only the exchange part is skipped.
    if (r.ExchangeData.empty()) continue;
    // Decoded into its own map first, so a text that fails partway leaves nothing in the day's
    // totals.
    IntCounts row;
    if (auto e = AddCounts(r.ExchangeData, row); !e) {
      log::Warn("ExchangeData Unmarshal err :{}", e.error().message);
      continue;
    }
    // Counts are added key by key: a row with 2 under key 1, then one with 3 under key 1 and 1
    // under key 4, give 5 and 1.
    for (const auto& [key, count] : row)
      if (auto added = AddChecked(d.exchange[key], count, "exchange {} on {}", key, r.Date); !added)
        return std::unexpected(added.error());
  }
  return days;
}

// Keys are sorted as text, not as numbers, so 10 comes before 2. The JSON object keeps the order
// of insertion, which makes the text the same for equal counts.
std::string ExchangeText(const IntCounts& exchange) {
  std::vector<std::pair<std::string, std::int64_t>> keyed;
  for (const auto& [key, count] : exchange) keyed.emplace_back(std::to_string(key), count);
  std::sort(keyed.begin(), keyed.end());
  boost::json::object out;
  for (auto& [key, count] : keyed) out[key] = count;
  return boost::json::serialize(out);
}

namespace {

// The day key of a shown date, when it reads as one.
std::optional<std::int32_t> YearDayOf(std::string_view date) {
  auto t = utility::ParseDateLocal(date);
  if (!t) return std::nullopt;
  return utility::GetYearDay2(*t);
}

// Each day key's highest stage: the fighting of its first bosswar row (lowest id), read for all
// the days at once (a statement per chunk of them). A day without a row is absent; a failed read
// is the error.
Result<std::map<std::int32_t, std::int64_t>> DayStages(const orm::HandlePtr& game, const std::vector<std::int32_t>& days) {
  std::map<std::int32_t, std::int64_t> out;
  // Without days there is nothing to look up, so the game database is not queried.
  if (days.empty()) return out;
  auto b = query::Use(game).Bosswar();
  auto rows = orm::ReadByIds<model::Bosswar>(
      days, [&](const std::vector<std::int32_t>& chunk) {
        // Only these three columns are asked for, so no other field of the returned rows should be
        // relied on. The id is needed for the ordering, both here and in the comparison below.
        return b.Select(b.ID, b.YearDay, b.Fighting).Where(b.YearDay.In(chunk)).Order(b.ID).Find();
      },
      [](const model::Bosswar& x, const model::Bosswar& y) { return x.ID < y.ID; });
  if (!rows) return std::unexpected(rows.error());
  // try_emplace leaves an existing entry alone, so with rows in ascending id order the first one
  // wins: of ids 5 and 9 on one day, the fighting of 5 stays. Plain assignment would keep that of
  // 9.
  for (const model::Bosswar& r : *rows) out.try_emplace(r.YearDay, r.Fighting);
  return out;
}

}  // namespace

// Loads the report rows, merges them by day, looks up the stages of those days, then writes each
// day twice: as one value in every series under "info" and as one object under "rows". The request
// is taken by value because empty dates are filled in below.
Result<boost::json::value> sFeatureReports::QueryBossLog(forms::BossReportReq req) const {
  // An id of zero or less is never used to look up a game database; it ends in the same error as a
  // server without a handle.
  orm::HandlePtr game = req.ServerId > 0 ? config::GDB(req.ServerId) : nullptr;
  if (!game) return Fail("请选择一个有效的服务器");
  const std::int64_t server = req.ServerId;
  // The end is exclusive in the query below, so with both dates empty the range runs from 24 hours
  // ago up to, but not including, the current day text.
  if (req.Day.empty()) req.Day = utility::Format(FromSystemClock(now_()) - std::chrono::hours(24));
  if (req.EndDay.empty()) req.EndDay = utility::Format(FromSystemClock(now_()));
  auto t = query::Use(config::DB()).ReportDayBoss();
  auto channel = Channel.Filter(req.ChannelId);
  if (!channel) return std::unexpected(channel.error());
  orm::Do<ReportDayBoss> rows = channel->Apply(orm::Do<ReportDayBoss>(t), t.ChannelID)
                                    .Where(t.Date.Gte(req.Day), t.Date.Lt(req.EndDay), t.ServerID.Eq(server));
  // Newest day first, with the id settling ties. MergeBossDays keeps this order, so the series and
  // the rows come out newest first too.
  auto found = rows.Order(t.Date.Desc(), t.ID).Find();
  if (!found) return std::unexpected(found.error());

  static constexpr const char* kSeries[] = {
      "days",           "players",         "maxStage",        "challengeCount",     "reviveCount",
      "repelCount",     "awardCount",      "minuteMix1Count", "minuteMix2Count",    "minuteMix3Count",
      "minuteCount",    "exchangeData",    "avgChallengeCount", "avgReviveCount",   "avgRepelCount",
      "avgAwardCount",  "avgMinuteMix1Count", "avgMinuteMix2Count", "avgMinuteMix3Count", "avgMinuteCount"};
  boost::json::object info;
  // Every series must exist as an array before the loop, because the series helper below appends
  // through as_array(). A new series therefore needs its key in kSeries as well; the list also
  // sets the key order of the answer.
  for (const char* key : kSeries) info[key] = boost::json::array();
  boost::json::array lines;
  const auto merged = MergeBossDays(*found);
  if (!merged) return std::unexpected(merged.error());
  // The day keys are gathered before the loop so that DayStages can read them together instead of
  // once per day. A date that does not parse is left out.
  std::vector<std::int32_t> year_days;
  for (const BossDay& d : *merged)
    if (auto y = YearDayOf(WithoutMidnightSuffix(d.date))) year_days.push_back(*y);
  const auto stages = DayStages(game, year_days);
  if (!stages) return std::unexpected(stages.error());
  // Gives 0 both for a date that does not parse and for a day without a bosswar row.
  auto stage_of = [&](std::string_view day) -> std::int64_t {
    auto y = YearDayOf(day);
    auto it = y ? stages->find(*y) : stages->end();
    return it == stages->end() ? 0 : it->second;
  };
  for (const BossDay& d : *merged) {
    const std::string day = WithoutMidnightSuffix(d.date);
    // At least 1, so the averages never divide by zero; a day without players shows its totals as
    // averages.
    const std::int64_t players = d.players > 1 ? d.players : 1;
    // This is the sum of the three mixes, used only as the divisor for their shares. It is
    // separate from d.minutes, the day's total_minute.
    std::int64_t minutes = 0;
    auto mixed = AddAll({{&minutes, d.mix1, "minute_mix1 to 3"}, {&minutes, d.mix2, "minute_mix1 to 3"},
                         {&minutes, d.mix3, "minute_mix1 to 3"}}, day);
    if (!mixed) return std::unexpected(mixed.error());
    if (minutes <= 0) minutes = 1;
    // Every average in hundredths, checked before anything is answered.
    std::optional<Error> failed;
    // Keeps the first failure and returns 0 in its place, so the calls below need no test of their
    // own; failed is checked once after the last of them. With 7 challenges and 2 players the
    // average of 3.5 is held as 350.
    auto avg = [&](std::int64_t figure, std::int64_t by, const char* what) -> std::int64_t {
      auto h = Hundredths(figure, by, fmt::format("{} on {}", what, day));
      if (!h && !failed) failed = h.error();
      return h.value_or(0);
    };
    const std::int64_t avg_challenges = avg(d.challenges, players, "challenge_count");
    const std::int64_t avg_revives = avg(d.revives, players, "revive_count");
    const std::int64_t avg_repels = avg(d.repels, players, "repel_count");
    const std::int64_t avg_awards = avg(d.awards, players, "award_count");
    const std::int64_t avg_minutes = avg(d.minutes, players, "total_minute");
    // Left in hundredths, a share reads as a percentage: mixes of 20, 30 and 50 add up to 100
    // minutes, and mix1 gives 20.
    const double mix1 = static_cast<double>(avg(d.mix1, minutes, "minute_mix1"));
    const double mix2 = static_cast<double>(avg(d.mix2, minutes, "minute_mix2"));
    const double mix3 = static_cast<double>(avg(d.mix3, minutes, "minute_mix3"));
    if (failed) return std::unexpected(*failed);
    const std::string exchange = ExchangeText(d.exchange);
    // Each key is appended to once per day, so the same index in every series belongs to the same
    // day. A key left out for one day would shift that series against the others.
    auto series = [&](const char* key, boost::json::value v) { info[key].as_array().push_back(std::move(v)); };
    series("days", boost::json::value(day));
    series("players", d.players);
    // The series carries the added max_stage of the report rows, while the line object below takes
    // its maxStage from bosswar.
    series("maxStage", d.stages);
    series("challengeCount", d.challenges);
    series("reviveCount", d.revives);
    series("repelCount", d.repels);
    series("awardCount", d.awards);
    series("minuteMix1Count", d.mix1);
    series("minuteMix2Count", d.mix2);
    series("minuteMix3Count", d.mix3);
    series("minuteCount", d.minutes);
    series("exchangeData", boost::json::value(exchange));
    // The player averages here are whole hundredths, so 3.5 is sent as 350; the line objects send
    // the same figure as 3.5 through decimal().
    series("avgChallengeCount", avg_challenges);
    series("avgReviveCount", avg_revives);
    series("avgRepelCount", avg_repels);
    series("avgAwardCount", avg_awards);
    series("avgMinuteMix1Count", mix1);
    series("avgMinuteMix2Count", mix2);
    series("avgMinuteMix3Count", mix3);
    // Whole minutes per player, not hundredths: 7 minutes over 2 players give 3. The line object
    // reaches a whole number too, by dividing the hundredths by 100 as integers.
    series("avgMinuteCount", d.minutes / players);
    auto decimal = [](std::int64_t hundredths) { return static_cast<double>(hundredths) / 100; };
    lines.push_back(boost::json::object{{"days", day},
                                        {"players", d.players},
                                        {"maxStage", stage_of(day)},
                                        {"challengeCount", d.challenges},
                                        {"reviveCount", d.revives},
                                        {"repelCount", d.repels},
                                        {"awardCount", d.awards},
                                        {"minuteMix1Count", d.mix1},
                                        {"minuteMix2Count", d.mix2},
                                        {"minuteMix3Count", d.mix3},
                                        {"minuteCount", d.minutes},
                                        {"exchangeData", exchange},
                                        {"avgChallengeCount", decimal(avg_challenges)},
                                        {"avgReviveCount", decimal(avg_revives)},
                                        {"avgRepelCount", decimal(avg_repels)},
                                        {"avgAwardCount", decimal(avg_awards)},
                                        {"avgMinuteMix1Count", mix1},
                                        {"avgMinuteMix2Count", mix2},
                                        {"avgMinuteMix3Count", mix3},
                                        {"avgMinuteCount", avg_minutes / 100}});
  }
  // No day: every series and the lines answer null.
  for (auto& [key, v] : info)
    if (v.as_array().empty()) v = nullptr;
  boost::json::value rows_out = lines.empty() ? boost::json::value(nullptr) : boost::json::value(std::move(lines));
  return boost::json::object{{"info", std::move(info)}, {"rows", std::move(rows_out)}};
}

}  // namespace plindor::service
