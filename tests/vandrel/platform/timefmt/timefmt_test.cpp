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

}  // namespace
}  // namespace vandrel::timefmt
