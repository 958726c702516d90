/*
 * Reads the host clock as local text and sets it by running an external date program.
 * EditServerDate parses the wanted time, logs the old and the new one, then runs the program; it
 * does not consult ClockMayBeSet, so the caller has to ask that first.
 */
#include "plindor/gm/clock/server_clock.hpp"

#include "plindor/config/env.hpp"
#include "plindor/platform/log/log.hpp"
#include "plindor/platform/process/process.hpp"
#include "plindor/utility/date.hpp"

#include <fmt/format.h>

#include <ctime>

namespace plindor::gm {

namespace {

// Four-digit years, so year 1 reaches the date program as 0001 and not as 1.
std::string LocalText(utility::Time t, std::string_view date_sep) {
  std::time_t tt = static_cast<std::time_t>(UnixSeconds(t));
  std::tm tm{};
  ::localtime_r(&tt, &tm);
  // tm_year counts from 1900 and tm_mon from 0, so 124 and 4 print as 2024 and 05.
  return fmt::format("{:04}{}{:02}{}{:02} {:02}:{:02}:{:02}", tm.tm_year + 1900L, date_sep, tm.tm_mon + 1, date_sep,
                     tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
}

}  // namespace

std::string GetServerDate() { return LocalText(NowTime(), "-"); }

bool ClockMayBeSet() { return config::Getenv("ADMIN_MODE") == "debug"; }

Result<void> EditServerDate(std::int64_t admin_id, std::string_view date) {
  auto at = utility::ParseInLocal("2006-01-02 15:04:05", date);
  // An unreadable text would set the clock to year 1: refuse it instead.
  if (!at) return Fail("时间格式不正确:" + at.error().message);
  // Logged before the program runs, while GetServerDate still gives the old time.
  log::Info("用户 [{}] 于 [{}] 修改服务器时间为 [{}]", admin_id, GetServerDate(), LocalText(*at, "-"));
  std::string program = config::GetenvOr("DATE_COMMAND", "date");
  // Date and time travel as one list element, with the space between them inside it.
  auto run = process::Run({program, "-s", LocalText(*at, "")});
  if (!run) return Fail("命令执行失败:" + run.error().message);
  if (!run->status) return Fail("命令执行失败:" + run->status.error().message);
  log::Warn("EditServerDate o:{}", run->output);
  return {};
}

}  // namespace plindor::gm
