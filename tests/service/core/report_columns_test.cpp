// The packed columns of the report tables, stored in the real server as the statistics job
// writes them, read back through the typed queries and decoded as the dashboards merge a day.
#include "plindor/platform/json/write.hpp"
#include "plindor/schema/model/report_day_boss.hpp"
#include "plindor/schema/model/report_day_chapter_pass.hpp"
#include "plindor/schema/model/report_day_goods_basic.hpp"
#include "plindor/schema/model/report_day_gudong.hpp"
#include "plindor/schema/model/report_day_have_roles.hpp"
#include "plindor/schema/query/query.hpp"
#include "plindor/service/core/report_columns.hpp"
#include "tests/support/table_database.hpp"

#include <boost/json/value_from.hpp>
#include <gtest/gtest.h>

#include <array>
#include <limits>
#include <optional>

namespace plindor::service {
namespace {

using Text = std::optional<std::string>;  // none: NULL

// Keeps a missing text apart from an empty one: none is bound as SQL NULL and "" as an empty
// string, so a case can store either and show how the reader treats each.
orm::Value Cell(const Text& t) { return t ? orm::Value(*t) : orm::Value(nullptr); }

// Adds the texts of a day's rows in order until one fails, as a reader merges them.
template <class Row, class Add>
Result<void> AddRows(const std::vector<Row>& rows, Add add) {
  // Starts as success, so a day without rows succeeds. Once a row fails, the test of `status`
  // skips the later rows and the first error is the one returned.
  Result<void> status;
  for (const Row& row : rows)
    if (status) status = add(row);
  return status;
}

// A failure whose text holds `error`, or success when there is none.
void ExpectOutcome(const Result<void>& status, const char* error) {
  // An ASSERT here returns from this helper only. The caller goes on and still compares what was
  // summed, so a case with a wrong outcome can report two failures.
  if (error) {
    ASSERT_FALSE(status);
    EXPECT_NE(status.error().message.find(error), std::string::npos) << status.error().message;
  } else {
    ASSERT_TRUE(status) << status.error().message;
  }
}

// Rows are stored and added in the order given. `want` is compared in failing cases too, where it
// holds the sums that must stand after the error.
struct CountCase {
  const char* name;
  std::vector<Text> rows;
  IntCounts want;
  const char* error = nullptr;  // a part of the error's text
};

// Gives the column tests their tables and one shared loop for the counters keyed by a number. A
// case is told apart from its neighbours only by its date, so cases of one test may share a table
// without clearing it.
class ReportColumns : public testsupport::TableDatabase {
 protected:
  void SetUp() override {
    // A test that inserts into another report table needs that table's Meta in this list.
    CreateTables({&model::ReportDayChapterPass::Meta(), &model::ReportDayHaveRole::Meta(), &model::ReportDayBoss::Meta(),
                  &model::ReportDayGudong::Meta(), &model::ReportDayGoodsBasic::Meta()});
  }
  // Each case writes its rows under a day of its own.
  static std::string Day(std::size_t i) { return "2024-01-" + std::string(i < 9 ? "0" : "") + std::to_string(i + 1); }

  // Stores each case's texts with `insert` (day, text), reads the day back with `read` and adds
  // the rows up with `add`.
  template <std::size_t N, class Read, class Add>
  void CheckCounts(const CountCase (&cases)[N], const char* insert, Read read, Add add) {
    for (std::size_t i = 0; i < N; ++i) {
      const CountCase& c = cases[i];
      SCOPED_TRACE(c.name);
      // The callers read back ordered by ID, so the order of these inserts is the order in which
      // the texts are added.
      for (const Text& data : c.rows) ASSERT_TRUE(db.Exec(insert, Day(i), Cell(data)));
      auto rows = read(Day(i));
      ASSERT_TRUE(rows) << rows.error().message;
      IntCounts got;
      // `got` is filled through the capture while AddRows runs, so after an error it still shows
      // what the earlier rows added.
      ExpectOutcome(AddRows(*rows, [&](const auto& row) { return add(row, got); }), c.error);
      EXPECT_EQ(got, c.want);
    }
  }
};

// Runs each case through the table and a fresh ChapterPassMerge. The index of an entry is id ×
// 1000 + diff, so chapter 3 at difficulty 2 is 3002, and items come out in the order of that
// number.
TEST_F(ReportColumns, ChapterEntriesMergeByChapterAndDifficulty) {
  struct Case {
    const char* name;
    std::vector<std::string> rows;
    std::vector<std::array<std::int64_t, 4>> want;  // index, id, diff, nums; settleUsersNew = nums × 2
    const char* error = nullptr;                   // a part of the error's text
  };
  // In the first case nums is 4 + 1 = 5 and settleUsersNew 8 + 2 = 10, and the stored index 7
  // gives way to 3002. The two range cases fail at different steps: 9223372036854775 × 1000 still
  // fits and only adding 900 passes the largest integer, while 9223372036854776 × 1000 is already
  // too large.
  const Case cases[] = {
      {"one chapter in two rows adds up; a stored index is replaced",
       {R"([{"id":3,"diff":2,"index":7,"nums":4,"settleUsersNew":8}])", R"([{"id":3,"diff":2,"nums":1,"settleUsersNew":2}])"},
       {{3002, 3, 2, 5}}},
      {"items come by index",
       {R"([{"id":10,"diff":1,"nums":1,"settleUsersNew":2},{"id":2,"diff":3}])", R"([{"id":2,"diff":3,"nums":6,"settleUsersNew":12}])"},
       {{2003, 2, 3, 6}, {10001, 10, 1, 1}}},
      {"null holds no entry", {"null"}, {}},
      {"a null counter reads as 0", {R"([{"id":1,"diff":1,"nums":null}])"}, {{1001, 1, 1, 0}}},
      {"an object is not a list", {R"({"id":1,"diff":1})"}, {}, "not a JSON array"},
      {"a counter in quotes", {R"([{"id":1,"diff":1,"nums":"5"}])"}, {}, "\"nums\" is not a 64-bit integer"},
      {"a fraction", {R"([{"id":1,"diff":1,"passUsers":1.5}])"}, {}, "\"passUsers\""},
      {"an entry that is not an object", {R"([1])"}, {}, "not a JSON object"},
      {"an index past the largest integer by its difficulty", {R"([{"id":9223372036854775,"diff":900,"nums":1}])"}, {}, "out of range"},
      {"an index past the largest integer by its id", {R"([{"id":9223372036854776,"diff":0,"nums":1}])"}, {}, "out of range"},
      // The shape a row is written in is read straight from the text; every other is read as a
      // whole document, with the same answer.
      {"spaces and line breaks between tokens",
       {" [ {\"id\" : 1 ,\n\"diff\":1,\t\"nums\": 2 , \"settleUsersNew\":4} ]\r\n"}, {{1001, 1, 1, 2}}},
      {"a name with an escape", {R"([{"id":1,"diff":1,"n\u0075ms":3,"settleUsersNew":6}])"}, {{1001, 1, 1, 3}}},
      {"a repeated member keeps its last value", {R"([{"id":1,"diff":1,"nums":1,"nums":3,"settleUsersNew":6}])"},
       {{1001, 1, 1, 3}}},
      {"members of other names and kinds are passed over",
       {R"([{"id":1,"diff":1,"name":"x","more":[1,{"a":2}],"é":1,"nums":2,"settleUsersNew":4},{}])"},
       {{0, 0, 0, 0}, {1001, 1, 1, 2}}},
      {"-0 reads as 0", {R"([{"id":1,"diff":1,"nums":-0,"passNums":-3}])"}, {{1001, 1, 1, 0}}},
      {"a counter past 64 signed bits", {R"([{"id":1,"diff":1,"nums":9223372036854775808}])"}, {}, "\"nums\""},
      {"an exponent", {R"([{"id":1,"diff":1,"nums":1e2}])"}, {}, "\"nums\""},
      {"a bad row after a good one adds nothing", {R"([{"id":1,"diff":1,"nums":1,"settleUsersNew":2}])", R"([{"id":1,"diff":1,"nums":true}])"},
       {{1001, 1, 1, 1}}, "\"nums\""},
  };
  auto q = query::Use(db);
  auto t = q.ReportDayChapterPass();
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    for (const std::string& data : c.rows)
      ASSERT_TRUE(db.Exec("INSERT INTO report_day_chapter_pass (date, data) VALUES (?, ?)", Day(i), data));
    // The order by ID matters to the last case, where the good row has to be merged before the bad
    // one.
    auto rows = t.Where(t.Date.Eq(Day(i))).Order(t.ID).Find();
    ASSERT_TRUE(rows) << rows.error().message;
    ChapterPassMerge merge;
    ExpectOutcome(AddRows(*rows, [&](const auto& row) { return merge.Add(row.Data); }), c.error);
    auto items = merge.Items();
    // Has to stop the test on a mismatch, since the loop below indexes `want` by the position in
    // `items`.
    ASSERT_EQ(items.size(), c.want.size());
    for (std::size_t k = 0; k < items.size(); ++k) {
      EXPECT_EQ(items[k].Index, c.want[k][0]);
      EXPECT_EQ(items[k].ID, c.want[k][1]);
      EXPECT_EQ(items[k].Diff, c.want[k][2]);
      EXPECT_EQ(items[k].Nums, c.want[k][3]);
      // Checking a second counter with a value of its own shows that each JSON name reaches its
      // own field.
      EXPECT_EQ(items[k].SettleUsersNew, c.want[k][3] * 2);
    }
  }
  ChapterPassMerge empty;
  EXPECT_FALSE(empty.Add(""));  // the column is never empty; a reader that gets "" fails

  ChapterPassMerge one;
  ASSERT_TRUE(one.Add(R"([{"id":3,"diff":1,"passNums":2}])"));
  // Compares the text itself, so the order of the members counts, and a counter absent from the
  // input must still be written as 0.
  EXPECT_EQ(json::Serialize(boost::json::value_from(one.Items().front())),
            R"({"id":3,"index":3001,"diff":1,"nums":0,"users":0,"numsNew":0,"passNums":2,"usersNew":0,)"
            R"("passUsers":0,"passNumsNew":0,"passUsersNew":0,"settleNums":0,"settleUsers":0,"settleNumsNew":0,)"
            R"("settleUsersNew":0})");
}

// Needs no database. The second Add meets the first entry again with counters that are absent or
// -0, so the largest and smallest values have 0 added to them and must neither change nor count as
// an overflow.
TEST(ChapterPassMergeSlices, CountersKeepTheEndsOfSixtyFourBits) {
  ChapterPassMerge merge;
  ASSERT_TRUE(merge.Add(R"([{"id":1,"diff":1,"nums":9223372036854775807,"passNums":-9223372036854775808}])"));
  ASSERT_TRUE(merge.Add(R"([{"id":2,"diff":0},{"id":1,"diff":1,"passNums":-0}])"));
  // The new entry has index 2 × 1000 + 0 = 2000 and sorts after 1001, so front() below is still
  // chapter 1.
  ASSERT_EQ(merge.Items().size(), 2u);
  EXPECT_EQ(merge.Items().front().Nums, std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(merge.Items().front().PassNums, std::numeric_limits<std::int64_t>::min());
  // One below the smallest 64-bit value, so it must be refused as text before any sum is made.
  EXPECT_FALSE(merge.Add(R"([{"id":1,"diff":1,"passNums":-9223372036854775809}])"));
}

// Splits the rows between two merges, the first row in one and the other two in the other, and
// expects the join to equal one merge fed all three. Chapter 1 occurs in both halves and must add
// up to nums 5; chapters 2 and 4 occur in one half each.
TEST(ChapterPassMergeSlices, JoiningMergesGivesOneMergeOfAllRows) {
  const std::string rows[] = {R"([{"id":1,"diff":1,"nums":2},{"id":2,"diff":0,"users":1}])",
                              R"([{"id":1,"diff":1,"nums":3,"settleUsers":1}])", R"([{"id":4,"diff":2,"passNums":5}])"};
  ChapterPassMerge whole, first, second;
  for (const std::string& r : rows) ASSERT_TRUE(whole.Add(r));
  ASSERT_TRUE(first.Add(rows[0]));
  ASSERT_TRUE(second.Add(rows[1]));
  ASSERT_TRUE(second.Add(rows[2]));
  ASSERT_TRUE(first.Add(second));
  // Serialising both lists compares all the written fields and the order of the items at once.
  EXPECT_EQ(json::Serialize(boost::json::value_from(first.Items())),
            json::Serialize(boost::json::value_from(whole.Items())));

  // A sum that overflows fails and leaves the merge as it was.
  ChapterPassMerge big, more;
  ASSERT_TRUE(big.Add(R"([{"id":1,"diff":1,"nums":9223372036854775807}])"));
  ASSERT_TRUE(more.Add(R"([{"id":1,"diff":1,"nums":1},{"id":2,"diff":1,"nums":1}])"));
  auto joined = big.Add(more);
  ASSERT_FALSE(joined);
  EXPECT_NE(joined.error().message.find("overflow"), std::string::npos);
  // The other entry of `more`, index 2001, would not overflow by itself. It must be absent too,
  // since a join is taken whole or not at all.
  ASSERT_EQ(big.Items().size(), 1u);
  EXPECT_EQ(big.Items().front().Nums, 9223372036854775807);
}

TEST_F(ReportColumns, OwnedRolesKeepOneToFourteenAndAddUp) {
  // In the first case key 1 sums to 3 + 2 = 5, and 14 is kept as the upper end of the range. A
  // NULL column is an error here, whereas AddCounts in the next test takes it as no entries.
  const CountCase cases[] = {
      {"rows of a day add up; 0 and 15 are dropped", {R"({"1":3,"2":4,"15":9,"0":2})", R"({"1":2,"14":1})"}, {{1, 5}, {2, 4}, {14, 1}}},
      {"null holds nothing", {"null"}, {}},
      {"a null count keeps its key", {R"({"3":null})"}, {{3, 0}}},
      {"a NULL column fails", {std::nullopt}, {}, "empty"},
      {"a key that is no number", {R"({"one":1})"}, {}, "\"one\" is not a decimal integer"},
      {"a count that is no integer", {R"({"1":1.5})"}, {}, "\"1\" is not a 64-bit integer"},
      {"a list is not an object", {R"([1,2])"}, {}, "not a JSON object"},
  };
  auto t = query::Use(db).ReportDayHaveRole();
  CheckCounts(
      cases, "INSERT INTO report_day_have_roles (date, data) VALUES (?, ?)",
      [&](const std::string& day) { return t.Where(t.Date.Eq(day)).Order(t.ID).Find(); },
      [](const model::ReportDayHaveRole& row, IntCounts& got) { return AddHaveRoles(row.Data, got); });
}

TEST_F(ReportColumns, CountObjectsTreatEmptyAndNullAsNoEntries) {
  // Keys have no range here, so -4 is kept. In the bad row the count 3 for key 1 is valid and
  // stands before the bad one, yet the sum stays 2 and not 5: a row is added only when all of it
  // can be read.
  const CountCase cases[] = {
      {"equal keys add up", {R"({"1":2})", R"({"1":3,"2":1})"}, {{1, 5}, {2, 1}}},
      {"empty, NULL and null add nothing", {"", std::nullopt, "null", R"({"-4":1})"}, {{-4, 1}}},
      {"a text that is no JSON", {"garbage"}, {}, "not valid JSON"},
      {"a list of counts", {"[1,2]"}, {}, "not a JSON object"},
      {"a bad row leaves the earlier sums", {R"({"1":2})", R"({"1":3,"2":"x"})"}, {{1, 2}}, "\"2\""},
      {"sums that overflow", {R"({"1":9223372036854775807})", R"({"1":1})"}, {{1, 9223372036854775807}}, "overflow"},
  };
  auto t = query::Use(db).ReportDayBoss();
  // Only the date and the exchange text vary; the other columns are filled with 0 because this
  // test does not look at them.
  CheckCounts(
      cases,
      "INSERT INTO report_day_boss (date, challenge_count, exchange_data, minute_mix1, minute_mix2, minute_mix3, "
      "total_minute) VALUES (?, 0, ?, 0, 0, 0, 0)",
      [&](const std::string& day) { return t.Where(t.Date.Eq(day)).Order(t.ID).Find(); },
      [](const model::ReportDayBoss& row, IntCounts& got) { return AddCounts(row.ExchangeData, got); });

  // Text keys, as the antiques details carry them.
  ASSERT_TRUE(db.Exec("INSERT INTO report_day_gudong (date, exchange_goods) VALUES ('2024-02-01', ?), ('2024-02-01', ?)",
                      R"({"Event12":2})", R"({"Event12":1,"L":5})"));
  auto g = query::Use(db).ReportDayGudong();
  // No order is asked for, as the sums come out the same whichever row is read first.
  auto rows = g.Where(g.Date.Eq("2024-02-01")).Find();
  ASSERT_TRUE(rows);
  // With text keys the same AddCounts call fills a TextCounts: "Event12" sums to 2 + 1 = 3.
  TextCounts goods;
  for (const auto& row : *rows) ASSERT_TRUE(AddCounts(row.ExchangeGoods, goods));
  EXPECT_EQ(goods, (TextCounts{{"Event12", 3}, {"L", 5}}));
}

TEST_F(ReportColumns, GoodsPositionsAndDaysReadBack) {
  struct Case {
    std::int64_t code;
    bool gift, twice;
    std::int64_t goods;
  };
  // The last three digits give the goods, a thousands digit of 2 the double gain and a
  // ten-thousands digit of 1 the gift pack. So 12005 is goods 5 with both flags, 3017 is goods 17
  // with neither, and 32999 has the double gain but is no gift pack.
  const Case cases[] = {{12005, true, true, 5}, {2003, false, true, 3},  {3017, false, false, 17}, {10000, true, false, 0},
                        {10007, true, false, 7}, {7, false, false, 7},   {32999, false, true, 999}};
  for (const Case& c : cases)
    ASSERT_TRUE(db.Exec("INSERT INTO report_day_goods_basic (date, position_id, name, show_times, click_times, "
                        "success_times, show_users, click_users, success_users, created_at, updated_at) "
                        "VALUES ('2024-03-05', ?, '', 0, 0, 0, 0, 0, 0, 0, 0)",
                        c.code));
  auto t = query::Use(db).ReportDayGoodsBasic();
  // All rows share one date, so the ID order is what lines row i up with case i.
  auto rows = t.Order(t.ID).Find();
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->size(), std::size(cases));
  for (std::size_t i = 0; i < rows->size(); ++i) {
    SCOPED_TRACE(cases[i].code);
    GoodsPosition p = DecodeGoodsPosition((*rows)[i].PositionID);
    EXPECT_EQ(p.gift_pack, cases[i].gift);
    EXPECT_EQ(p.double_gain, cases[i].twice);
    EXPECT_EQ(p.goods_id, cases[i].goods);
    EXPECT_EQ(ReportDay((*rows)[i].Date), "2024-03-05");
  }

  // A text that does not start with a day, such as "T1" or "", comes back unchanged, although "T1"
  // holds the letter that parts day and time.
  const std::pair<const char*, const char*> days[] = {
      {"2024-03-05", "2024-03-05"}, {"2024-03-05T00:00:00+08:00", "2024-03-05"}, {"T1", "T1"}, {"", ""}};
  for (auto [in, out] : days) EXPECT_EQ(ReportDay(in), out) << in;
  // Only the exact midnight ending with +08:00 is cut off; midnight written with Z stays whole.
  EXPECT_EQ(WithoutMidnightSuffix("2024-03-05T00:00:00+08:00"), "2024-03-05");
  EXPECT_EQ(WithoutMidnightSuffix("2024-03-05T00:00:00Z"), "2024-03-05T00:00:00Z");
}

}  // namespace
}  // namespace plindor::service
