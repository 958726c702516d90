#include "plindor/platform/log/limit.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using plindor::log::FormLimiter;
using plindor::log::LeftOutLine;

int Admitted(FormLimiter& l, std::string_view form, std::int64_t second, int tries) {
  int kept = 0;
  for (int i = 0; i < tries; ++i) kept += l.Admit(form, second) ? 1 : 0;
  return kept;
}

TEST(FormLimiter, KeepsTheFirstLinesOfEachSecondPerFormAndCountsTheRest) {
  FormLimiter l(10, 128);
  EXPECT_EQ(Admitted(l, "bad token {}", 100, 250), 10);
  EXPECT_EQ(Admitted(l, "bad body {}", 100, 12), 10);  // another form has a budget of its own
  EXPECT_EQ(Admitted(l, "bad token {}", 101, 15), 10);  // the next second starts afresh
  ASSERT_TRUE(l.HasLeftOut());
  auto left = l.TakeLeftOut();
  ASSERT_EQ(left.size(), 2u);
  EXPECT_EQ(left[0].form, "bad token {}");
  EXPECT_EQ(left[0].count, 245u);
  EXPECT_EQ(left[1].form, "bad body {}");
  EXPECT_EQ(left[1].count, 2u);
  EXPECT_FALSE(l.HasLeftOut());
  EXPECT_TRUE(l.TakeLeftOut().empty());
}

// Messages that differ in every line cannot grow the table past its bound: past it they share a
// count, and forms with nothing to report go at the next second.
TEST(FormLimiter, HoldsAtMostItsBoundOfForms) {
  FormLimiter l(2, 3);
  int kept = 0;
  for (int i = 0; i < 1000; ++i) kept += l.Admit("line " + std::to_string(i), 7) ? 1 : 0;
  EXPECT_EQ(l.forms_held(), 3u);
  EXPECT_EQ(kept, 3 + 2);  // one line each of the three told apart, two of the shared count
  auto left = l.TakeLeftOut();
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].form, "");
  EXPECT_EQ(left[0].count, 995u);
  EXPECT_TRUE(l.Admit("fresh", 8));
  EXPECT_EQ(l.forms_held(), 1u);
}

// A form is its whole format: two long formats with one opening are told apart.
TEST(FormLimiter, FormsThatShareALongOpeningAreTwoForms) {
  std::string base(300, 'a');
  FormLimiter l(1, 128);
  EXPECT_TRUE(l.Admit(base + " one {}", 1));
  EXPECT_TRUE(l.Admit(base + " two {}", 1));
  EXPECT_FALSE(l.Admit(base + " one {}", 1));
}

TEST(FormLimiter, TheReportNamesTheLargestFormsAndSumsTheRest) {
  std::vector<FormLimiter::LeftOut> left;
  for (int i = 0; i < 10; ++i) left.push_back({"form " + std::to_string(i), static_cast<std::uint64_t>(100 - i)});
  left.push_back({"", 5});
  std::string line = LeftOutLine(left, 10);
  EXPECT_TRUE(line.starts_with("log: 960 lines written while serving requests left out (more than 10 a second of "
                               "one form): 100 × \"form 0\", 99 × \"form 1\""))
      << line;
  EXPECT_NE(line.find("93 × \"form 7\", 188 of 3 more forms"), std::string::npos) << line;
  EXPECT_EQ(line.find("form 8"), std::string::npos) << line;
  std::vector<FormLimiter::LeftOut> others{{"", 4}};
  EXPECT_NE(LeftOutLine(others, 10).find("4 × (forms past the ones told apart)"), std::string::npos);
}

}  // namespace
