/*
 * Derives Redis key names from the local calendar day of the instant passed in, so keys change at
 * local midnight and not at UTC midnight.
 */
#include "plindor/gm/ranking/keys.hpp"

#include <chrono>
#include <ctime>

#include <fmt/format.h>

namespace plindor::gm {

namespace {

std::chrono::year_month_day LocalDay(utility::Time now) {
  std::time_t tt = static_cast<std::time_t>(UnixSeconds(now));
  // tm_year counts from 1900 and tm_mon from 0, hence the two corrections below.
  std::tm tm{};
  ::localtime_r(&tt, &tm);
  return std::chrono::year_month_day{std::chrono::year(tm.tm_year + 1900),
                                     std::chrono::month(static_cast<unsigned>(tm.tm_mon + 1)),
                                     std::chrono::day(static_cast<unsigned>(tm.tm_mday))};
}

}  // namespace

int PvpWeek(utility::Time now) {
  using namespace std::chrono;
  sys_days day{LocalDay(now)};
  // The ISO week belongs to the year of its Thursday.
  unsigned iso_weekday = weekday(day).iso_encoding();  // Monday 1 .. Sunday 7
  // Monday 2024-12-30 has weekday 1, so its Thursday is 2025-01-02. That is 1 day after January 1,
  // and 1 / 7 + 1 gives week 1, so the result is 202501 although the day itself lies in 2024.
  sys_days thursday = day + days(4 - static_cast<int>(iso_weekday));
  year_month_day t{thursday};
  sys_days first{t.year() / January / 1};
  int week = static_cast<int>((thursday - first).count()) / 7 + 1;
  return static_cast<int>(t.year()) * 100 + week;
}

std::string IdiomRankingKey(utility::Time now) { return "idiom_ranking:" + utility::WeekIndexDate(now); }

std::string BossRankingKey(utility::Time now) {
  auto d = LocalDay(now);
  // Zero padding keeps the date at eight digits: 5 March 2024 gives "20240305".
  return fmt::format("bossranking:{:04d}{:02d}{:02d}", static_cast<int>(d.year()), static_cast<unsigned>(d.month()),
                     static_cast<unsigned>(d.day()));
}

std::string CurioRankingKey(utility::Time now) { return "curio_ranking:" + utility::WeekIndexDate(now); }

std::string getCurrentRankingListKey(utility::Time now) { return "ranking_pvp:" + std::to_string(PvpWeek(now)); }

std::string PvpPlayersKey(utility::Time now) { return "pvpplayers:" + std::to_string(PvpWeek(now)); }

}  // namespace plindor::gm
