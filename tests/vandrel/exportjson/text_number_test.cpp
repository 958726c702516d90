// Text numbers read strictly and leniently, and truncation to an integer.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "vandrel/exportjson/text_number.hpp"

namespace vandrel::exportjson {
namespace {

// A refused text always reads as 0 in the lenient form, even "1e400", which is not turned into
// infinity. A leading space is refused too.
TEST(TextNumbers, StrictLenientAndTruncated) {
  struct Case {
    std::string text;
    double lenient;
    std::string error;  // empty: reads as the lenient value
  } cases[] = {
      {"2.5", 2.5, ""},
      {"-1e2", -100, ""},
      {"", 0, R"(strconv.ParseFloat: parsing "": invalid syntax)"},
      {"abc", 0, R"(strconv.ParseFloat: parsing "abc": invalid syntax)"},
      {" 1", 0, R"(strconv.ParseFloat: parsing " 1": invalid syntax)"},
      {"1e400", 0, R"(strconv.ParseFloat: parsing "1e400": value out of range)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(LenientTextNumber(c.text), c.lenient) << c.text;
    auto strict = ParseTextNumber(c.text);
    if (c.error.empty()) {
      EXPECT_EQ(strict, c.lenient) << c.text;
    } else {
      // Stops the test here if a value came back, since there would be no error to read on the
      // next line.
      ASSERT_FALSE(strict.has_value()) << c.text;
      EXPECT_EQ(strict.error(), c.error);
    }
  }
  // Kept out of the table because NaN does not equal itself, so EXPECT_EQ would fail on it.
  EXPECT_TRUE(std::isnan(LenientTextNumber("NaN")));

  constexpr auto kLowest = std::numeric_limits<std::int64_t>::min();
  EXPECT_EQ(Truncate(2.9), 2);
  EXPECT_EQ(Truncate(-2.9), -2);
  // -2^63 fits exactly, so the lowest integer is its true result. 2^63 is one above the largest
  // integer and gives the same value, as do NaN and -1e300, so a caller cannot tell these cases
  // apart.
  EXPECT_EQ(Truncate(-9223372036854775808.0), kLowest);
  EXPECT_EQ(Truncate(9223372036854775808.0), kLowest);
  EXPECT_EQ(Truncate(std::nan("")), kLowest);
  EXPECT_EQ(Truncate(-1e300), kLowest);
}

}  // namespace
}  // namespace vandrel::exportjson
