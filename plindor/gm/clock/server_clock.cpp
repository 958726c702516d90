#include "plindor/gm/clock/server_clock.hpp"

#include "plindor/config/env.hpp"
#include "plindor/platform/log/log.hpp"
#include "plindor/platform/process/process.hpp"
#include "plindor/utility/date.hpp"

#include <ctime>

namespace plindor::gm {

namespace {

std::string LocalText(utility::Time t, const char* layout) {
  std::time_t tt = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
  ::localtime_r(&tt, &tm);
  char buf[64];
  std::size_t n = std::strftime(buf, sizeof buf, layout, &tm);
  return std::string(buf, n);
}

}  // namespace

std::string GetServerDate() { return LocalText(std::chrono::system_clock::now(), "%Y-%m-%d %H:%M:%S"); }

bool ClockMayBeSet() { return config::Getenv("ADMIN_MODE") == "debug"; }

Result<void> EditServerDate(std::int64_t admin_id, std::string_view date) {
  auto at = utility::ParseInLocal("2006-01-02 15:04:05", date);
  // An unreadable text would set the clock to year 1: refuse it instead.
  if (!at) return Fail("时间格式不正确:" + at.error().message);
  log::Info("用户 [{}] 于 [{}] 修改服务器时间为 [{}]", admin_id, GetServerDate(), LocalText(*at, "%Y-%m-%d %H:%M:%S"));
  std::string program = config::GetenvOr("DATE_COMMAND", "date");
  auto run = process::Run({program, "-s", LocalText(*at, "%Y%m%d %H:%M:%S")});
  if (!run) return Fail("命令执行失败:" + run.error().message);
  if (!run->status) return Fail("命令执行失败:" + run->status.error().message);
  log::Warn("EditServerDate o:{}", run->output);
  return {};
}

}  // namespace plindor::gm
