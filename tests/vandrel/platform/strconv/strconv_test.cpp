/*
 * Checks text-to-number conversion through the pair of value and status that ParseInt and
 * ParseFloat return. The tables compare both parts, because callers can see a usable value next to
 * a status that is not kOk. Text must match in full: blanks or trailing characters give kSyntax
 * and 0.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "vandrel/platform/strconv/strconv.hpp"

namespace vandrel::strconv {
namespace {

// Out-of-range input is told apart from malformed input: 9223372036854775808, one above the
// maximum, gives kMax with kRange, while "12abc" gives 0 with kSyntax and not the leading 12.
TEST(ParseInt, DecimalWithSignClampedOutOfRange) {
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
  struct Case {
    const char* in;
    std::int64_t value;
    Status status;
  } cases[] = {
      {"5", 5, Status::kOk},
      {"+5", 5, Status::kOk},
      {"-5", -5, Status::kOk},
      {"007", 7, Status::kOk},
      {"", 0, Status::kSyntax},
      {" 5", 0, Status::kSyntax},
      {"5 ", 0, Status::kSyntax},
      {"12abc", 0, Status::kSyntax},
      {"1.0", 0, Status::kSyntax},
      {"0x10", 0, Status::kSyntax},
      {"1_000", 0, Status::kSyntax},
      {"-", 0, Status::kSyntax},
      {"9223372036854775807", kMax, Status::kOk},
      {"-9223372036854775808", kMin, Status::kOk},
      {"9223372036854775808", kMax, Status::kRange},
      {"99999999999999999999", kMax, Status::kRange},
      {"-99999999999999999999", kMin, Status::kRange},
  };
  for (const auto& c : cases) {
    auto r = ParseInt(c.in);
    EXPECT_EQ(r.value, c.value) << c.in;
    EXPECT_EQ(r.status, c.status) << c.in;
  }
}

// The two ends of the range differ: 1e400 gives infinity with kRange, but 1e-400 gives 0 with kOk.
// The hexadecimal form has a binary exponent, so 0x1p-2 is 1 × 2^-2 = 0.25.
TEST(ParseFloat, DecimalHexInfinityAndNan) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* in;
    double value;
    Status status;
  } cases[] = {
      {"2.5", 2.5, Status::kOk},     {"+2.5", 2.5, Status::kOk},   {"-0.5", -0.5, Status::kOk},
      {".5", 0.5, Status::kOk},      {"5.", 5, Status::kOk},       {"1e3", 1000, Status::kOk},
      {"0x1p-2", 0.25, Status::kOk}, {"inf", kInf, Status::kOk},   {"-Infinity", -kInf, Status::kOk},
      {"1e400", kInf, Status::kRange}, {"-1e400", -kInf, Status::kRange}, {"1e-400", 0, Status::kOk},
      {"", 0, Status::kSyntax},      {"abc", 0, Status::kSyntax},  {"1e", 0, Status::kSyntax},
      {" 1", 0, Status::kSyntax},    {"--1", 0, Status::kSyntax},  {"1,5", 0, Status::kSyntax},
  };
  for (const auto& c : cases) {
    auto r = ParseFloat(c.in);
    EXPECT_EQ(r.value, c.value) << c.in;
    EXPECT_EQ(r.status, c.status) << c.in;
  }
  // NaN does not equal itself, so the table's EXPECT_EQ could not check it.
  EXPECT_TRUE(std::isnan(ParseFloat("NaN").value));
}

}  // namespace
}  // namespace vandrel::strconv
