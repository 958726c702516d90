#include "plindor/platform/bind/text.hpp"

#include "tests/support/zone.hpp"

#include <gtest/gtest.h>

// A named namespace keeps the using-directive below out of the files compiled after this one.
namespace text_test {
namespace {

using namespace std::chrono;
using plindor::bind::FormatRfc3339;

TEST(BindText, Rfc3339InTheLocalZone) {
  using plindor::SysTime;
  auto utc = [](int y, unsigned m, unsigned d, int h = 0) { return SysTime(sys_days(year(y) / m / d) + hours(h)); };
  struct Case {
    const char* zone;
    SysTime t;
    const char* want;
  } cases[] = {
      {"UTC", SysTime(seconds(0)), "1970-01-01T00:00:00Z"},
      {"UTC", SysTime(milliseconds(-1)), "1969-12-31T23:59:59.999Z"},
      {"Asia/Shanghai", SysTime(seconds(1'714'536'000) + microseconds(120)), "2024-05-01T12:00:00.00012+08:00"},
      {"America/New_York", SysTime(seconds(1'714'536'000)), "2024-05-01T00:00:00-04:00"},
      // No time reads as the records' zero time, in every zone.
      {"Asia/Shanghai", plindor::bind::kZeroTime, "0001-01-01T00:00:00Z"},
      // Beyond the nanosecond clock's years.
      {"UTC", utc(1, 1, 1, 1), "0001-01-01T01:00:00Z"},
      {"UTC", utc(1677, 1, 1), "1677-01-01T00:00:00Z"},
      {"Asia/Shanghai", utc(2300, 1, 1), "2300-01-01T08:00:00+08:00"},
      {"UTC", plindor::kLastTime, "9999-12-31T23:59:59.999999Z"},
  };
  for (const auto& c : cases) {
    testsupport::ScopedZone zone(c.zone);
    EXPECT_EQ(FormatRfc3339(c.t), c.want) << c.zone << " " << c.want;
  }
  // A clock reading keeps its nanoseconds.
  testsupport::ScopedZone zone("UTC");
  EXPECT_EQ(FormatRfc3339(system_clock::time_point(seconds(1) + nanoseconds(5))), "1970-01-01T00:00:01.000000005Z");
}

// A count stops once past its limit; below it, a character of several bytes counts once.
TEST(BindText, CharactersAreCountedUpToTheLimit) {
  const std::string han = "\xE4\xB8\xAD";  // one character of three bytes
  std::string forty_han;
  for (int i = 0; i < 40; ++i) forty_han += han;
  struct Case {
    std::string text;
    std::size_t limit, want;
  } cases[] = {
      {"", 0, 0},
      {"abc", 3, 3},
      {"abcd", 3, 4},
      {std::string(1 << 20, 'b'), 40, 41},
      {forty_han, 40, 40},  // more bytes than the limit, as many characters
      {forty_han + han, 40, 41},
      {forty_han + "\x80\x80", 40, 40},  // continuation bytes start none
  };
  for (const auto& c : cases) {
    EXPECT_EQ(plindor::bind::CountCharsUpTo(c.text, c.limit), c.want) << c.text.size() << " bytes, limit " << c.limit;
    if (c.want <= c.limit) {
      EXPECT_EQ(plindor::bind::CountChars(c.text), c.want);
    }
  }
}

TEST(BindText, NumbersAtTheirLimits) {
  EXPECT_EQ(plindor::bind::ParseFloat("1e-400"), 0.0);  // rounds to zero, like any tiny value
  EXPECT_FALSE(plindor::bind::ParseFloat("1e400"));
  EXPECT_FALSE(plindor::bind::ParseFloat("0x10"));
  EXPECT_FALSE(plindor::bind::ParseFloat("inf"));
  EXPECT_EQ(plindor::bind::ParseFloat("-.5"), -0.5);
  EXPECT_EQ(plindor::bind::ParseInt("-2147483648", INT32_MIN, INT32_MAX), INT32_MIN);
  EXPECT_FALSE(plindor::bind::ParseInt("2147483648", INT32_MIN, INT32_MAX));
  EXPECT_FALSE(plindor::bind::ParseInt("+-1", INT64_MIN, INT64_MAX));
  EXPECT_FALSE(plindor::bind::ParseInt("", INT64_MIN, INT64_MAX));
}

}  // namespace
}  // namespace text_test
