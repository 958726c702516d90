/*
 * Checks the date helpers: week numbers, day bounds, day differences, layout parsing and printing.
 * Most tests run on a fixture that sets the process zone to +8 hours, and the others set their own
 * zone, since parsing and day bounds follow the process zone while printing stays at +8. Expected
 * times are built from calendar arithmetic in UTC, so an error in the helpers cannot cancel itself
 * out. The zone is a process-wide environment variable, so these tests must not run beside threads
 * that read or change it.
 */
#include "plindor/utility/date.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

// A named namespace keeps the using-directive below out of the files compiled after this one.
namespace date_test {
namespace {

using namespace std::chrono;
using plindor::utility::Time;
namespace u = plindor::utility;

// Runs a test in a given process zone and restores the previous one.
class InZone {
 public:
  explicit InZone(const char* tz) {
    // The old value is copied because the pointer from getenv may become invalid once setenv
    // changes the variable.
    if (const char* old = std::getenv("TZ")) old_ = old;
    setenv("TZ", tz, 1);
    // The C library keeps its own zone data, and tzset makes it read TZ again after the change.
    tzset();
  }
  ~InZone() {
    // An unset TZ and an empty one mean different things, so a variable that was not there is
    // removed rather than set to an empty text.
    if (old_) setenv("TZ", old_->c_str(), 1);
    else unsetenv("TZ");
    tzset();
  }

 private:
  // Empty when TZ was not set at construction.
  std::optional<std::string> old_;
};

// A wall-clock time at +8 hours, computed without the code under test.
Time At8(int y, unsigned m, unsigned d, int hh = 0, int mm = 0, int ss = 0) {
  // sys_days counts the date as UTC, so eight hours come off to get the instant at which a +8
  // clock shows it: 2024-01-01 00:00 becomes 2023-12-31 16:00 UTC.
  return Time(sys_days(year(y) / month(m) / day(d)) + hours(hh) + minutes(mm) + seconds(ss) - hours(8));
}

std::int64_t Unix(Time t) { return duration_cast<seconds>(t.time_since_epoch()).count(); }

class LocalZone : public ::testing::Test {
  // As a member, the zone is set before the test body runs and restored after it, also when an
  // assertion ends the body early.
  InZone zone_{"Asia/Shanghai"};
};

// Week 1 ends with the first Sunday, day f of the year, and later days fit (day - f) / 7 + 2 in
// whole numbers. For 2024 f is 7, so day 8 gives 2, day 14 gives 3 and day 366 gives 51 + 2 = 53.
// Week 2 thus has six days, Monday to Saturday.
TEST_F(LocalZone, WeekByDateAcrossYearEnds) {
  struct Case {
    Time t;
    int want;
  } cases[] = {
      // 2024 starts on a Monday: week 1 runs to Sunday 7 January.
      {At8(2024, 1, 1), 1},
      {At8(2024, 1, 7, 23, 59, 59), 1},
      {At8(2024, 1, 8), 2},
      {At8(2024, 1, 13), 2},
      {At8(2024, 1, 14), 3},  // later weeks change on Sundays
      {At8(2024, 12, 31), 53},
      // 2023 starts on a Sunday: that day alone is week 1.
      {At8(2023, 1, 1), 1},
      {At8(2023, 1, 2), 2},
      {At8(2023, 1, 8), 3},
      {At8(2023, 12, 31), 54},
      // 2022 starts on a Saturday.
      {At8(2022, 1, 2), 1},
      {At8(2022, 1, 3), 2},
      {At8(2022, 1, 9), 3},
      // Local midnight decides, not UTC: 00:00 at +8 is still the previous day in UTC.
      {At8(2025, 1, 1), 1},
      {At8(2024, 12, 31, 23, 59, 59), 53},
  };
  for (const auto& c : cases) EXPECT_EQ(u::WeekByDate(c.t), c.want) << u::FormatSecond(c.t);
}

// Weeks here run Monday to Sunday, unlike the numbering in WeekByDate, which moves on at Sundays.
TEST_F(LocalZone, WeekIndexDateGoesBackToMonday) {
  struct Case {
    Time now;
    const char* want;
  } cases[] = {
      {At8(2024, 1, 14, 12), "20240108"},        // Sunday goes back six days
      {At8(2024, 1, 14, 23, 59, 59), "20240108"},
      {At8(2024, 1, 15), "20240115"},            // Monday stays
      {At8(2024, 1, 17, 9), "20240115"},
      {At8(2025, 1, 1, 0, 0, 1), "20241230"},    // across the year end
      {At8(2024, 3, 3), "20240226"},             // across a leap February
  };
  for (const auto& c : cases) EXPECT_EQ(u::WeekIndexDate(c.now), c.want) << u::FormatSecond(c.now);
}

TEST_F(LocalZone, YearDay) {
  // The result is year * 1000 + day of the year, counted from 1: 1 February is day 32, giving
  // 2024032.
  EXPECT_EQ(u::GetYearDay2(At8(2024, 2, 1)), 2024032);
  EXPECT_EQ(u::GetYearDay2(At8(2024, 12, 31, 23, 59, 59)), 2024366);
  EXPECT_EQ(u::GetYearDay2(At8(2024, 1, 1)), 2024001);
  EXPECT_EQ(u::GetYearDay2(At8(2023, 12, 31, 23, 59, 59)), 2023365);
}

TEST_F(LocalZone, DayBoundsAtLocalMidnight) {
  auto one = u::GetBeginAndEndOfDay("2024-01-01");
  ASSERT_TRUE(one) << one.error().message;
  EXPECT_EQ(one->begin, Unix(At8(2024, 1, 1)));
  EXPECT_EQ(one->end, Unix(At8(2024, 1, 1, 23, 59, 59)));

  auto two = u::GetBeginAndEndOfDay2("2024-01-01", "2024-01-02");
  ASSERT_TRUE(two) << two.error().message;
  // Local midnight of 1 January is 16:00 UTC the day before. The end is the last second of the
  // second date, two days less one second later: 172799.
  EXPECT_EQ(two->begin, 1704038400);
  EXPECT_EQ(two->end, 1704211199);

  auto slashes = u::GetBeginAndEndOfDay("2024/2/29");
  ASSERT_TRUE(slashes);
  EXPECT_EQ(slashes->begin, Unix(At8(2024, 2, 29)));
}

TEST_F(LocalZone, BadDatesGiveTheErrorAndZeroes) {
  // The list mixes unreadable texts with well-formed dates that do not exist, such as 29 February
  // 2023, and a valid date with a trailing character. The two-date form must fail whichever side
  // is bad.
  for (const char* bad : {"", "abc", "2024-13-01", "2023-02-29", "2024-01-32", "2024-01-01x"}) {
    EXPECT_FALSE(u::GetBeginAndEndOfDay(bad)) << bad;
    EXPECT_FALSE(u::GetBeginAndEndOfDay2("2024-01-01", bad)) << bad;
    EXPECT_FALSE(u::GetBeginAndEndOfDay2(bad, "2024-01-01")) << bad;
  }
}

TEST(DayBounds, FollowTheLocalZoneOnShortDays) {
  // A 23-hour day: the bounds are the local 00:00:00 and 23:59:59, not begin + 86399.
  InZone zone("America/New_York");
  // Clocks go forward on this date, so the end is 82799 seconds after the begin: 23 * 3600 - 1.
  auto b = u::GetBeginAndEndOfDay("2024-03-10");
  ASSERT_TRUE(b);
  EXPECT_EQ(b->begin, 1710046800);
  EXPECT_EQ(b->end, 1710129599);
}

// The difference is absolute and counts whole 24-hour spans: 00:00 to 23:59 on the next day is 47
// h 59 min, which gives 1.
TEST_F(LocalZone, DaysBetweenWholeDaysEitherOrder) {
  struct Case {
    const char* layout;
    const char* a;
    const char* b;
    std::int64_t want;
  } cases[] = {
      {"2006-01-02", "2024-01-01", "2024-01-03", 2},
      {"2006-01-02", "2024-01-03", "2024-01-01", 2},
      {"2006-01-02", "2024-01-01", "2024-01-01", 0},
      {"2006-01-02 15:04", "2024-01-01 00:00", "2024-01-02 23:59", 1},
      {"2006-01-02", "2023-12-25", "2024-03-01", 67},
  };
  for (const auto& c : cases) {
    auto got = u::GetDaysBetween2Date(c.layout, c.a, c.b);
    ASSERT_TRUE(got) << got.error().message;
    EXPECT_EQ(*got, c.want) << c.a << " " << c.b;
  }
  EXPECT_FALSE(u::GetDaysBetween2Date("2006-01-02", "2024-01-01", "01/03/2024"));
  EXPECT_FALSE(u::GetDaysBetween2Date("2006-01-02", "nope", "2024-01-01"));
}

TEST_F(LocalZone, LayoutParsing) {
  struct Case {
    const char* layout;
    const char* text;
    bool ok;
    Time want;
  } cases[] = {
      {"2006-01-02", "2024-01-05", true, At8(2024, 1, 5)},
      {"2006-1-2", "2024-1-5", true, At8(2024, 1, 5)},
      {"2006-1-2", "2024-01-05", true, At8(2024, 1, 5)},
      {"2006-01-02", "2024-1-05", false, {}},  // two-digit forms are fixed
      {"20060102", "20240105", true, At8(2024, 1, 5)},
      {"2006-01-02 15:04:05", "2024-01-05 07:08:09", true, At8(2024, 1, 5, 7, 8, 9)},
      {"2006-01-02 15:04:05", "2024-01-05 24:00:00", false, {}},
      {"2006-01-02", "2024-02-29", true, At8(2024, 2, 29)},
      {"2006-01-02", "2024-01-05 ", false, {}},
      {"2006-01-02", "2024-01", false, {}},
  };
  for (const auto& c : cases) {
    auto got = u::ParseInLocal(c.layout, c.text);
    EXPECT_EQ(got.has_value(), c.ok) << c.layout << " " << c.text;
    // The expectation above does not stop the loop, so both flags are tested before the result is
    // dereferenced.
    if (got && c.ok) {
      EXPECT_EQ(*got, c.want) << c.text;
    }
  }
}

// Years 1 to 9999 hold exactly; the nanosecond clock stops at 1677 and 2262.
TEST(Date, YearsOneTo9999ParseAndPrint) {
  InZone zone("UTC");
  auto utc = [](int y, unsigned m, unsigned d, int hh = 0, int mm = 0, int ss = 0) {
    return Time(sys_days(year(y) / month(m) / day(d)) + hours(hh) + minutes(mm) + seconds(ss));
  };
  // The text is read in UTC but printed at +8, so the last row prints in year 10000 although its
  // text is within range. The year limit applies to the text being parsed. The February rows cover
  // the century rule: 2000 is a leap year, 2100 is not.
  struct Case {
    const char* text;
    std::optional<Time> want;
    const char* cst;  // FormatSecond of the result
  } cases[] = {
      {"0001-01-01 00:00:00", utc(1, 1, 1), "0001-01-01 08:00:00"},
      {"1677-01-01 00:00:00", utc(1677, 1, 1), "1677-01-01 08:00:00"},
      {"2263-01-01 00:00:00", utc(2263, 1, 1), "2263-01-01 08:00:00"},
      {"2300-01-01 00:00:00", utc(2300, 1, 1), "2300-01-01 08:00:00"},
      {"9999-12-31 15:59:59", utc(9999, 12, 31, 15, 59, 59), "9999-12-31 23:59:59"},
      {"9999-12-31 23:59:59", utc(9999, 12, 31, 23, 59, 59), "10000-01-01 07:59:59"},
      {"0004-02-29 00:00:00", utc(4, 2, 29), "0004-02-29 08:00:00"},
      {"2000-02-29 00:00:00", utc(2000, 2, 29), "2000-02-29 08:00:00"},
      {"0000-12-31 00:00:00", std::nullopt, ""},
      {"10000-01-01 00:00:00", std::nullopt, ""},
      {"2023-02-29 00:00:00", std::nullopt, ""},
      {"2100-02-29 00:00:00", std::nullopt, ""},
      {"0001-02-29 00:00:00", std::nullopt, ""},
  };
  for (const auto& c : cases) {
    auto got = u::ParseInLocal("2006-01-02 15:04:05", c.text);
    ASSERT_EQ(got.has_value(), c.want.has_value()) << c.text;
    if (!got) continue;
    EXPECT_EQ(*got, *c.want) << c.text;
    EXPECT_EQ(u::FormatSecond(*got), c.cst) << c.text;
  }
  auto letter = u::ParseDateLocal("2300-01-01");
  ASSERT_TRUE(letter);
  EXPECT_EQ(*letter, utc(2300, 1, 1));
  auto bounds = u::GetBeginAndEndOfDay("2300-1-1");
  ASSERT_TRUE(bounds);
  EXPECT_EQ(bounds->begin, Unix(utc(2300, 1, 1)));
  EXPECT_EQ(bounds->end, Unix(utc(2300, 1, 1, 23, 59, 59)));
  // Years 1 to 9999 hold 3652059 days, and the distance from the first to the last is one less.
  EXPECT_EQ(u::GetDaysBetween2Date("2006-01-02", "0001-01-01", "9999-12-31"), 3'652'058);
}

TEST(Format, PrintsInTheFixedZoneWhateverTheProcessZone) {
  InZone zone("UTC");
  struct Case {
    Time t;
    const char* date;
    const char* full;
  } cases[] = {
      {Time(sys_days(2024y / 1 / 31) + 16h + 5min + 9s), "2024-02-01", "2024-02-01 00:05:09"},
      {Time(sys_days(2023y / 12 / 31) + 15h + 59min + 59s), "2023-12-31", "2023-12-31 23:59:59"},
      {Time(sys_days(1970y / 1 / 1)), "1970-01-01", "1970-01-01 08:00:00"},
  };
  // 16:05:09 UTC on 31 January is 00:05:09 on 1 February at +8, so the date changes with the zone
  // as well as the hour.
  for (const auto& c : cases) {
    EXPECT_EQ(u::Format(c.t), c.date);
    EXPECT_EQ(u::FormatSecond(c.t), c.full);
  }
}

}  // namespace
}  // namespace date_test
