/*
 * Checks how cron expressions are parsed and which activation follows a given moment. Most cases
 * compare Next with a local time built by mktime, so the fixture fixes the process's time zone
 * first. Rejected expressions need no zone and are tested without the fixture.
 */
#include "plindor/platform/cron/schedule.hpp"

#include <gtest/gtest.h>

#include <ctime>

#include "tests/support/zone.hpp"

namespace {

using plindor::cron::Schedule;
using plindor::cron::TimePoint;
using std::chrono::system_clock;

// Local time in the zone set by the fixture.
TimePoint Local(int y, int mo, int d, int h, int mi, int s = 0) {
  std::tm tm{};
  // The tm structure counts years from 1900 and, in the next field, months from 0, so May 2024 is
  // stored as 124 and 4.
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  tm.tm_sec = s;
  // A negative value lets mktime work out itself whether daylight saving time applies.
  tm.tm_isdst = -1;
  return system_clock::from_time_t(std::mktime(&tm));
}

class ScheduleTest : public ::testing::Test {
 protected:
  // Built before the test body and destroyed after it, so Local and Next see the same zone
  // throughout.
  testsupport::ScopedZone zone_{"Asia/Shanghai"};
};

TEST_F(ScheduleTest, NextActivationOfFiveFieldSpecs) {
  // Wednesday 2024-05-01 12:00:30.
  const TimePoint from = Local(2024, 5, 1, 12, 0, 30);
  // All cases start from the same Wednesday. For example, "5-20/7" allows minutes 5, 12 and 19, so
  // 12:05 comes first. February 29 of 2024 has already passed, which leaves 2028. A default
  // TimePoint stands for an expression that no date can match.
  struct Case {
    const char* spec;
    TimePoint want;
  } cases[] = {
      {"* * * * *", Local(2024, 5, 1, 12, 1)},
      {"0 * * * *", Local(2024, 5, 1, 13, 0)},
      {"30 8 * * *", Local(2024, 5, 2, 8, 30)},
      {"*/15 * * * *", Local(2024, 5, 1, 12, 15)},
      {"5-20/7 * * * *", Local(2024, 5, 1, 12, 5)},
      {"50/5 12 * * *", Local(2024, 5, 1, 12, 50)},
      {"1,2,59 * * * *", Local(2024, 5, 1, 12, 1)},
      {"0 0 1 1 *", Local(2025, 1, 1, 0, 0)},
      {"0 0 29 2 *", Local(2028, 2, 29, 0, 0)},
      {"0 0 31 * *", Local(2024, 5, 31, 0, 0)},
      {"0 0 * * sun", Local(2024, 5, 5, 0, 0)},
      {"0 0 * * 7", Local(2024, 5, 5, 0, 0)},
      {"0 0 ? * MON", Local(2024, 5, 6, 0, 0)},
      {"0 0 13 * *", Local(2024, 5, 13, 0, 0)},
      {"0 0 13 * 5", Local(2024, 5, 3, 0, 0)},  // both day fields restricted: either matches
      {"0 9 * jan-mar mon", Local(2025, 1, 6, 9, 0)},
      {"@hourly", Local(2024, 5, 1, 13, 0)},
      {"@daily", Local(2024, 5, 2, 0, 0)},
      {"@midnight", Local(2024, 5, 2, 0, 0)},
      {"@weekly", Local(2024, 5, 5, 0, 0)},
      {"@monthly", Local(2024, 6, 1, 0, 0)},
      {"@yearly", Local(2025, 1, 1, 0, 0)},
      {"  0 * * * *  ", Local(2024, 5, 1, 13, 0)},
      {"0 0 30 2 *", TimePoint{}},  // never
  };
  for (const auto& c : cases) {
    auto s = Schedule::Parse(c.spec);
    ASSERT_TRUE(s) << c.spec << ": " << s.error().message;
    EXPECT_EQ(s->Next(from), c.want) << c.spec;
  }
}

TEST_F(ScheduleTest, NextIsStrictlyLaterOnTheMinute) {
  auto s = Schedule::Parse("0 12 * * *");
  ASSERT_TRUE(s);
  // A moment that matches exactly is not its own successor; otherwise a job that ran at noon would
  // be due again at once.
  EXPECT_EQ(s->Next(Local(2024, 5, 1, 12, 0, 0)), Local(2024, 5, 2, 12, 0));
  EXPECT_EQ(s->Next(Local(2024, 5, 1, 11, 59, 59)), Local(2024, 5, 1, 12, 0));
}

TEST_F(ScheduleTest, EveryIsAConstantDelayInWholeSeconds) {
  // The extra half second must vanish from the result: "@every 10s" from 12:00:30.5 gives 12:00:40
  // sharp.
  const TimePoint from = Local(2024, 5, 1, 12, 0, 30) + std::chrono::milliseconds(500);
  // Fractions of a second are dropped, so 2500ms gives 2 s, and anything below one second is
  // raised to 1 s. Without that floor, "0s" would never move forward.
  struct Case {
    const char* spec;
    std::chrono::seconds delay;
  } cases[] = {
      {"@every 10s", std::chrono::seconds(10)},
      {"@every 1m30s", std::chrono::seconds(90)},
      {"@every 1.5h", std::chrono::seconds(5400)},
      {"@every 2500ms", std::chrono::seconds(2)},
      {"@every 500ms", std::chrono::seconds(1)},
      {"@every 0s", std::chrono::seconds(1)},
  };
  for (const auto& c : cases) {
    auto s = Schedule::Parse(c.spec);
    ASSERT_TRUE(s) << c.spec << ": " << s.error().message;
    EXPECT_EQ(s->Next(from), Local(2024, 5, 1, 12, 0, 30) + c.delay) << c.spec;
  }
}

TEST(ScheduleParse, RejectsMalformedSpecs) {
  // Covers wrong field counts, values just outside each range, zero steps, reversed or doubled
  // ranges, empty list items, and delays lacking a number or a known unit. Weekday 8 is refused
  // although 7 is accepted as Sunday.
  for (const char* spec : {"", "* * * *", "* * * * * *", "60 * * * *", "* 24 * * *", "* * 0 * *", "* * * 13 *",
                           "* * * * 8", "*/0 * * * *", "a * * * *", "5-1 * * * *", "1-2-3 * * * *", "1/2/3 * * * *",
                           ",1 * * * *", "@every", "@every 10", "@every 10x", "@every -5s", "@every s", "@reboot"}) {
    auto s = Schedule::Parse(spec);
    EXPECT_FALSE(s) << spec;
    // The error may be read only when parsing failed, and EXPECT_FALSE does not stop the test.
    if (!s) {
      EXPECT_NE(s.error().message.find("cron expression"), std::string::npos) << s.error().message;
    }
  }
}

}  // namespace
