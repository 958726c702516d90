/*
 * Checks rounding to a number of decimal places, as text and as a double. Rounding works on the
 * printed decimal digits rather than the binary value, and halves go away from zero. The text form
 * drops trailing zeros and the sign of a zero result.
 */
#include "plindor/utility/round.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using plindor::utility::Round;
using plindor::utility::RoundToFloat;

// Negative places round to the left of the point: with -2, 1250 is 12.5 hundreds and becomes 1300.
// With -400 the unit exceeds the largest double, so the result is 0.
TEST(Round, DecimalRoundingOfThePrintedValue) {
  struct Case {
    double value;
    int places;
    const char* want;
  } cases[] = {
      {2.675, 2, "2.68"},  // binary 2.67499999... still rounds up
      {1.005, 2, "1.01"},
      {1.5, 0, "2"},
      {-1.5, 0, "-2"},
      {0.5, 0, "1"},
      {0.4, 0, "0"},
      {2.5, 2, "2.5"},
      {3.0, 2, "3"},
      {0.0, 2, "0"},
      {-0.0, 2, "0"},
      {-0.004, 2, "0"},  // no "-0"
      {-0.005, 2, "-0.01"},
      {99.995, 2, "100"},
      {9.9999, 2, "10"},
      {0.1 + 0.2, 2, "0.3"},
      {123.456, 5, "123.456"},
      {0.000123456, 5, "0.00012"},
      {1.5e-10, 2, "0"},
      {1.5e-10, 10, "0.0000000002"},
      {1234.5, -2, "1200"},
      {1250, -2, "1300"},
      {-1250, -2, "-1300"},
      {49, -2, "0"},
      {50, -2, "100"},
      {1e21, 2, "1000000000000000000000"},
      {1.7976931348623157e308, -400, "0"},
  };
  for (const auto& c : cases) EXPECT_EQ(Round(c.value, c.places), c.want) << c.value << " places " << c.places;
}

TEST(Round, DefaultsToTwoPlacesAndReachesTheSmallestDouble) {
  EXPECT_EQ(Round(12.3456), "12.35");
  // The smallest double prints as 5e-324, so its digit sits at place 324, after 323 zeros, and the
  // 400 places allowed keep it.
  EXPECT_EQ(Round(5e-324, 400), "0." + std::string(323, '0') + "5");
}

TEST(Round, NonFiniteValuesGiveTextNotFailure) {
  EXPECT_EQ(Round(std::numeric_limits<double>::quiet_NaN()), "NaN");
  EXPECT_EQ(Round(std::numeric_limits<double>::infinity()), "+Inf");
  EXPECT_EQ(Round(-std::numeric_limits<double>::infinity()), "-Inf");
  // NaN never compares equal, even to itself, hence isnan here.
  EXPECT_TRUE(std::isnan(RoundToFloat(std::numeric_limits<double>::quiet_NaN())));
  EXPECT_EQ(RoundToFloat(-std::numeric_limits<double>::infinity()), -std::numeric_limits<double>::infinity());
}

TEST(RoundToFloat, NearestDoubleOfTheDecimalResult) {
  struct Case {
    double value;
    int places;
    double want;
  } cases[] = {
      {2.675, 2, 2.68}, {1.005, 2, 1.01}, {-1.5, 0, -2}, {1250, -2, 1300}, {0.1 + 0.2, 1, 0.3}, {7.0, 3, 7.0},
  };
  // Exact comparison is intended: the result must be the same double as the literal, so
  // 0.30000000000000004 at one place has to become 0.3 itself.
  for (const auto& c : cases) EXPECT_EQ(RoundToFloat(c.value, c.places), c.want) << c.value;
}

}  // namespace
