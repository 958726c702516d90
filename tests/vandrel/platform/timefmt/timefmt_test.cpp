/*
 * Checks reading and writing of local dates, date-times and clock times. The fixture sets the
 * zone, eight hours ahead of UTC, before each test, because the expected Unix seconds depend on
 * it. Parsers return either a value or an error text, and the tests cover impossible dates as well
 * as other layouts.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "vandrel/platform/timefmt/timefmt.hpp"

namespace vandrel::timefmt {
namespace {

class LocalTime : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("TZ", "Asia/Shanghai", 1);
    ::tzset();
  }
};

// Local midnight on 2024-01-01 is 16:00 UTC the day before, hence 1704038400. A fraction of a
// second is accepted and dropped: .75 gives the same result as none.
TEST_F(LocalTime, ReadsInTheLocalZone) {
  struct Case {
    const char* in;
    std::int64_t unix;
  } cases[] = {
      {"2024-01-01 00:00:00", 1704038400},
      {"2024-01-05 10:00:00", 1704420000},
      {"2024-02-29 23:59:59", 1709222399},
      {"2024-04-04 00:00:00", 1712160000},
      {"1970-01-01 08:00:00", 0},
      {"2024-01-05 10:00:00.75", 1704420000},
  };
  for (const auto& c : cases) {
    auto t = ParseLocalDateTime(c.in);
    ASSERT_TRUE(t.has_value()) << c.in << ": " << t.error();
    EXPECT_EQ(*t, c.unix) << c.in;
  }
}

// Some rows have the right layout but a field out of range, such as hour 24 or February 30; the
// rest break the layout. Nothing is rolled over into the next day or month.
TEST_F(LocalTime, RejectsDatesThatDoNotExistAndOtherLayouts) {
  for (const char* bad : {"2024-02-30 00:00:00", "2023-02-29 00:00:00", "2024-13-01 00:00:00", "2024-00-10 00:00:00",
                          "2024-04-31 00:00:00", "2024-01-05 24:00:00", "2024-01-05 10:60:00", "2024-01-05 10:00:60",
                          "2024/01/05 10:00", "2024-1-5 10:00:00", "2024-01-05 9:00:00", "2024-01-05T10:00:00",
                          "2024-01-05 10:00:00Z", "2024-01-05", "", "null", "\"2024-01-05 10:00:00\""}) {
    EXPECT_FALSE(ParseLocalDateTime(bad).has_value()) << bad;
  }
  EXPECT_NE(ParseLocalDateTime("2024-02-30 00:00:00").error().find("day out of range"), std::string::npos);
}

TEST_F(LocalTime, WritesTheSameForm) {
  EXPECT_EQ(FormatLocalDateTime(1704038400), "2024-01-01 00:00:00");
  EXPECT_EQ(FormatLocalDateTime(0), "1970-01-01 08:00:00");
  EXPECT_EQ(FormatLocal(1704038400, "%Y%m%d"), "20240101");
}

// Month and day may have one or two digits, but the year needs four, and nothing may follow the
// day.
TEST_F(LocalTime, DatesWithShortMonthsAndDays) {
  struct Case {
    const char* in;
    bool ok;
    std::int64_t midnight;
  } cases[] = {
      {"2024-5-1", true, 1714492800},   {"2024-05-03", true, 1714665600}, {"2024-12-31", true, 1735574400},
      {"2024-13-01", false, 0},         {"2024-02-30", false, 0},         {"24-05-01", false, 0},
      {"2024-005-01", false, 0},        {"2024-05-01 00:00:00", false, 0}, {"", false, 0},
  };
  for (const auto& c : cases) {
    auto d = ParseDate(c.in);
    ASSERT_EQ(d.has_value(), c.ok) << c.in;
    if (c.ok) {
      EXPECT_EQ(LocalMidnight(*d), c.midnight) << c.in;
    }
  }
  // the day after the last of a month runs on into the next month
  EXPECT_EQ(LocalMidnight({2024, 12, 32}), 1735660800);
}

// The hour may have one digit, but minutes and seconds need two. 9:05:01 is 9 × 3600 + 5 × 60 + 1
// = 32701.
TEST_F(LocalTime, ClockTimes) {
  struct Case {
    const char* in;
    std::int64_t seconds;  // -1: does not read
  } cases[] = {{"20:00:00", 72000}, {"21:30:00", 77400}, {"9:05:01", 32701}, {"00:00:00", 0},
               {"24:00:00", -1},    {"20:60:00", -1},    {"20:0:00", -1},    {"20:00", -1},
               {"120:00:00", -1},   {"", -1}};
  for (const auto& c : cases) {
    auto t = ParseClock(c.in);
    // Accepted clock times start at 0, so -1 can stand for a failed read in the same column.
    EXPECT_EQ(t.has_value() ? *t : -1, c.seconds) << c.in;
  }
  EXPECT_NE(ParseClock("24:00:00").error().find("hour out of range"), std::string::npos);
}

}  // namespace
}  // namespace vandrel::timefmt
