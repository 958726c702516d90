/*
 * Checks the table-driven rule for time ranges: how many values a range needs, their order, their
 * limits and what they are converted to. Apply runs one row of the table on a private copy of a
 * list and gathers the error and the possible outputs in an Outcome. The expected text comes from
 * the row itself, so a row added to the table is tested without new code here. Calendar days
 * depend on the local zone, which is why the tests that look at dates fix it first.
 */
#include "plindor/forms/range.hpp"

#include "tests/support/zone.hpp"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

using plindor::forms::CheckRange;
using plindor::forms::kRangeRows;
using plindor::forms::MillisRange;
using plindor::forms::RangeConversion;
using plindor::forms::RangeRow;
using plindor::forms::RangeTargets;
using plindor::forms::TimePoints;

struct Outcome {
  std::string error;  // empty: passed
  MillisRange list;
  TimePoints time;
  std::vector<std::string> date;
};

// The list is taken by value because the check may convert it in place; callers can then use the
// same input for each row. The targets point into o, so o has to exist before the call.
Outcome Apply(const RangeRow& row, MillisRange list) {
  Outcome o;
  auto err = CheckRange(row, list, RangeTargets{.time = &o.time, .date = &o.date});
  if (err) o.error = err->message;
  o.list = std::move(list);
  return o;
}

// Every row against the same inputs: the row decides the messages and the conversion.
TEST(RangeCheck, EveryRowFollowsTheOneRule) {
  testsupport::ScopedZone zone("Asia/Shanghai");
  using V = std::vector<std::int64_t>;
  for (const RangeRow& row : kRangeRows) {
    SCOPED_TRACE(std::string(row.form));
    std::string count(row.count), order(row.order);

    Outcome absent = Apply(row, std::nullopt);
    EXPECT_EQ(absent.error, row.required ? count : "");
    EXPECT_FALSE(absent.list.has_value());
    EXPECT_TRUE(absent.time.empty());

    // An empty list is not the same as an absent one: a row that is not required passes the absent
    // list above but still refuses this one.
    for (const V& wrong : {V{}, V{5}, V{1, 2, 3}}) EXPECT_EQ(Apply(row, wrong).error, count) << wrong.size();

    // Both values lie in second 2, so the order has to be compared in milliseconds, before
    // conversion; in whole seconds the pair would look equal. A row without an order message lets
    // it pass.
    Outcome reversed = Apply(row, V{2999, 2000});
    EXPECT_EQ(reversed.error, order);

    Outcome equal = Apply(row, V{2000, 2000});
    EXPECT_EQ(equal.error, "");

    Outcome ok = Apply(row, V{-1999, 86'400'000});
    ASSERT_EQ(ok.error, "");
    switch (row.conversion) {
      case RangeConversion::Seconds:
        EXPECT_EQ(ok.list, (V{-1, 86'400}));  // toward zero
        EXPECT_TRUE(ok.time.empty());
        break;
      case RangeConversion::TimePoints:
        EXPECT_EQ(ok.list, (V{-1999, 86'400'000}));
        ASSERT_EQ(ok.time.size(), 2u);
        EXPECT_EQ(ok.time[0].time_since_epoch().count(), -1);
        EXPECT_EQ(ok.time[1].time_since_epoch().count(), 86'400);
        break;
      // In the +8 zone -1999 ms is 07:59:58 on 1970-01-01, and 86,400,000 ms is 08:00 on
      // 1970-01-02. In UTC the first would fall on 1969-12-31.
      case RangeConversion::Dates:
        EXPECT_EQ(ok.list, (V{-1999, 86'400'000}));
        EXPECT_EQ(ok.date, (std::vector<std::string>{"1970-01-01", "1970-01-02"}));
        break;
    }
    // Milliseconds of 0001-01-01 and 9999-12-31 23:59:59.999 UTC pass; one past either is refused.
    constexpr std::int64_t kFirst = -62'135'596'800'000, kLast = 253'402'300'799'999;
    EXPECT_EQ(Apply(row, V{kFirst, kLast}).error, "");
    // A row with no order message still enforces the limits, and answers with its count message
    // instead.
    const std::string outside = order.empty() ? count : order;
    for (const V& far : {V{kFirst - 1, 0}, V{0, kLast + 1}, V{INT64_MIN, 0}, V{0, INT64_MAX}}) {
      Outcome o = Apply(row, far);
      EXPECT_EQ(o.error, outside) << far[0] << " " << far[1];
      // A refused range leaves the target untouched.
      EXPECT_TRUE(o.time.empty());
    }
    if (row.order.empty()) {
      EXPECT_EQ(reversed.error, "");
      if (row.conversion == RangeConversion::Seconds) {
        // 2999 and 2000 both become 2 when divided by 1000.
        EXPECT_EQ(reversed.list, (V{2, 2}));
      }
    }
  }
}

TEST(RangeCheck, DatesAreLocalDays) {
  testsupport::ScopedZone zone("Asia/Shanghai");
  const RangeRow& row = plindor::forms::RangeRowOf("ConsumptionStatisticsReq");
  // 2024-02-29 15:59:59 UTC is 23:59:59 in the +8 zone; one second later is the next day there.
  Outcome o = Apply(row, std::vector<std::int64_t>{1'709'222'399'000, 1'709'222'400'999});
  ASSERT_EQ(o.error, "");
  EXPECT_EQ(o.date, (std::vector<std::string>{"2024-02-29", "2024-03-01"}));
}

TEST(RangeCheck, TextRangeFillsAnEmptyList) {
  struct Case {
    std::string text;
    MillisRange before;
    MillisRange after;
  } cases[] = {
      {"1000,2000", std::nullopt, std::vector<std::int64_t>{1000, 2000}},
      {"1000,x,3", std::nullopt, std::vector<std::int64_t>{1000, 0, 3}},
      {"", std::nullopt, std::nullopt},
      {"5", std::vector<std::int64_t>{}, std::vector<std::int64_t>{5}},
      {"1,2", std::vector<std::int64_t>{7, 8}, std::vector<std::int64_t>{7, 8}},  // the list wins
  };
  // Not const, because the text is applied to c.before in place. An unreadable piece becomes 0 and
  // keeps its position, so "1000,x,3" still gives three values. Empty text leaves the list absent
  // rather than empty, which matters to rows that accept only the absent form.
  for (auto& c : cases) {
    plindor::forms::ApplyTextRange(c.text, c.before);
    EXPECT_EQ(c.before, c.after) << c.text;
  }
}

}  // namespace
