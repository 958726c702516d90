/*
 * Pins integer division: a zero divisor throws Fault, and other quotients drop their fraction
 * toward zero, so -7 / 2 gives -3.
 */
#include "vandrel/exportjson/fault.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace vandrel::exportjson {
namespace {

TEST(Divide, ZeroFaultsAndTheSmallestOverMinusOneWraps) {
  constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
  EXPECT_THROW(Divide<std::int64_t>(7, 0), Fault);
  // The true quotient, 2^63, is one more than int64 can hold, and the built-in division would be
  // undefined here.
  EXPECT_EQ(Divide<std::int64_t>(kMin, -1), kMin);
  EXPECT_EQ(Divide<std::int64_t>(7, -1), -7);
  EXPECT_EQ(Divide<std::int32_t>(-7, 2), -3);
}

}  // namespace
}  // namespace vandrel::exportjson
