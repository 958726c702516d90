/*
 * Supplies the current time and converts between stored UTC microseconds and wall-clock fields or
 * text in a given zone. Now reads the system clock unless a replacement function is installed,
 * with a mutex and an atomic flag shared between it and the setter. Both text formats go through
 * ToWall, after handling the zero time themselves.
 */
#include "plindor/platform/orm/time.hpp"

#include <fmt/format.h>

#include <atomic>
#include <memory>
#include <mutex>

namespace plindor::orm {
namespace {

std::mutex clock_mu;
std::shared_ptr<std::function<Time()>> test_clock;  // guarded by clock_mu
std::atomic<bool> has_test_clock{false};

}  // namespace

Time Time::Now() {
  // With no replacement installed, this check spares callers the mutex.
  if (has_test_clock.load(std::memory_order_acquire)) {
    std::shared_ptr<std::function<Time()>> clock;
    {
      std::lock_guard lock(clock_mu);
      // Copying the pointer under the lock lets the function run outside it, so it may itself call
      // SetClockForTesting without deadlock and stays alive if replaced meanwhile.
      clock = test_clock;
    }
    if (clock) return (*clock)();
  }
  return Time(std::chrono::time_point_cast<Micros>(std::chrono::system_clock::now()));
}

void SetClockForTesting(std::function<Time()> clock) {
  std::lock_guard lock(clock_mu);
  test_clock = clock ? std::make_shared<std::function<Time()>>(std::move(clock)) : nullptr;
  has_test_clock.store(test_clock != nullptr, std::memory_order_release);
}

Time Time::FromWall(int year, unsigned month, unsigned day, unsigned hour, unsigned minute, unsigned second,
                    unsigned micro, std::chrono::seconds offset) {
  std::chrono::sys_days d =
      std::chrono::year_month_day{std::chrono::year(year), std::chrono::month(month), std::chrono::day(day)};
  // Subtracting the offset turns local time into UTC: 10:00 at +08:00 is stored as 02:00.
  auto t = std::chrono::time_point_cast<Micros>(d) + std::chrono::hours(hour) + std::chrono::minutes(minute) +
           std::chrono::seconds(second) + Micros(micro) - offset;
  return Time(t);
}

Time::Wall Time::ToWall(std::chrono::seconds offset) const {
  auto t = ToSys() + offset;
  // Floor, not truncation, keeps the remainder non-negative before 1970: -1 microsecond gives
  // 1969-12-31 23:59:59.999999 in UTC.
  auto days = std::chrono::floor<std::chrono::days>(t);
  std::chrono::year_month_day ymd(days);
  auto rest = t - days;
  auto h = std::chrono::duration_cast<std::chrono::hours>(rest);
  rest -= h;
  auto m = std::chrono::duration_cast<std::chrono::minutes>(rest);
  rest -= m;
  auto s = std::chrono::duration_cast<std::chrono::seconds>(rest);
  rest -= s;
  return Wall{int(ymd.year()), unsigned(ymd.month()), unsigned(ymd.day()), unsigned(h.count()),
              unsigned(m.count()), unsigned(s.count()), unsigned(rest.count())};
}

std::string Time::Rfc3339(std::chrono::seconds offset) const {
  // Tested before the zone shift, which would otherwise print 08:00 at the default offset.
  if (IsZero()) return "0001-01-01T00:00:00Z";
  Wall w = ToWall(offset);
  std::string out = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", w.year, w.month, w.day, w.hour, w.minute, w.second);
  if (w.micro != 0) {
    // A micro of 120000 becomes ".12"; being non-zero, it always leaves a digit to stop the
    // trimming.
    std::string frac = fmt::format(".{:06}", w.micro);
    while (frac.back() == '0') frac.pop_back();
    out += frac;
  }
  if (offset.count() == 0) return out + "Z";
  long off = offset.count();
  char sign = off < 0 ? '-' : '+';
  if (off < 0) off = -off;
  return out + fmt::format("{}{:02}:{:02}", sign, off / 3600, (off % 3600) / 60);
}

std::string Time::SqlText(std::chrono::seconds offset) const {
  if (IsZero()) return "0000-00-00 00:00:00";
  Wall w = ToWall(offset);
  std::string out = fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}", w.year, w.month, w.day, w.hour, w.minute, w.second);
  if (w.micro != 0) out += fmt::format(".{:06}", w.micro);
  return out;
}

}  // namespace plindor::orm
