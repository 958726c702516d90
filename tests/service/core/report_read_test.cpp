// The dashboards' summed read of a report table, against the real server: lines per day with
// one row's columns and the counters summed, paging and the group count, and the single total.
#include "plindor/schema/model/report_day_basic.hpp"
#include "plindor/schema/model/report_day_boss.hpp"
#include "plindor/schema/query/query.hpp"
#include "plindor/service/core/report_read.hpp"
#include "tests/support/table_database.hpp"

#include <gtest/gtest.h>

namespace plindor::service {
namespace {

using model::ReportDayBasic;

class ReportRead : public testsupport::TableDatabase {
 protected:
  void SetUp() override {
    CreateTables({&ReportDayBasic::Meta()});
    if (HasFatalFailure()) return;
    // (date, channel, server, flag, new, valid, old): 03-02 has no row; 03-03 holds a row of
    // another flag; valid_count is NULL where not given.
    struct Row {
      const char* date;
      const char* channel;
      int server, flag;
      std::int64_t new_count;
      std::optional<std::int64_t> valid;
      std::int64_t old_count;
    };
    const Row rows[] = {
        {"2024-03-01", "12", 2, 0, 10, std::nullopt, 100}, {"2024-03-01", "0", 1, 0, 5, 3, 200},
        {"2024-03-01", "12", 1, 0, 7, 4, 300},            {"2024-03-03", "0", 1, 0, 4, std::nullopt, 400},
        {"2024-03-03", "0", 1, 1, 1000, 1000, 500},       {"2024-03-04", "7", 3, 0, 1, 1, 600},
        {"2024-03-04", "0", 1, 0, 2, 2, 700},
    };
    for (const Row& r : rows) {
      ASSERT_TRUE(db.Exec("INSERT INTO report_day_basic (date, channel_id, server_id, flag, new_count, valid_count, "
                          "active_count, old_count, new_duration, active_duration, active_1_day, active_2_day, "
                          "active_3_day, active_4_day, active_5_day, active_6_day, active_7_day, active_14_day, "
                          "active_30_day, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, 0, ?, 0, 0, 1, 0, 0, 0, 0, "
                          "0, 0, 0, 0, 0, 0)",
                          r.date, r.channel, r.server, r.flag, r.new_count,
                          r.valid ? orm::Value(*r.valid) : orm::Value(nullptr), r.old_count));
    }
  }

  // The week's flag-0 rows, as the basic report selects them.
  GroupedSums<ReportDayBasic> Days() const {
    auto t = query::Use(db).ReportDayBasic();
    return GroupedSums<ReportDayBasic>(t.Where(t.Date.Gte("2024-03-01"), t.Date.Lt("2024-03-08"), t.Flag.Eq(0)), t.Date,
                                       {t.NewCount, t.ValidCount, t.Active1Day});
  }
};

TEST_F(ReportRead, OneLinePerDayWithTheCountersSummedAndOneRowsColumns) {
  auto t = query::Use(db).ReportDayBasic();
  auto lines = Days().Order(t.Date, Direction::Descending).Find();
  ASSERT_TRUE(lines) << lines.error().message;
  ASSERT_EQ(lines->size(), 3u);  // 03-02 had no row, so it has no line
  const ReportDayBasic& d4 = (*lines)[0];
  const ReportDayBasic& d3 = (*lines)[1];
  const ReportDayBasic& d1 = (*lines)[2];
  EXPECT_EQ(d4.Date, "2024-03-04");
  EXPECT_EQ(d3.Date, "2024-03-03");
  EXPECT_EQ(d1.Date, "2024-03-01");

  EXPECT_EQ(d1.NewCount, 22);
  EXPECT_EQ(d1.ValidCount, 7);  // the NULL adds nothing
  EXPECT_EQ(d1.Active1Day, 3);
  EXPECT_EQ(d3.NewCount, 4);    // the flag-1 row stays out
  EXPECT_EQ(d3.ValidCount, 0);  // a sum of NULLs only
  EXPECT_EQ(d4.NewCount, 3);

  // The other columns all come from the day's first row, not a mix.
  EXPECT_EQ(d1.ID, 1);
  EXPECT_EQ(d1.ChannelID, "12");
  EXPECT_EQ(d1.ServerID, 2);
  EXPECT_EQ(d1.OldCount, 100);
  EXPECT_EQ(d4.ChannelID, "7");
  EXPECT_EQ(d4.OldCount, 600);
}

TEST_F(ReportRead, PagesCountTheDaysNotTheRows) {
  auto t = query::Use(db).ReportDayBasic();
  auto days = Days().Order(t.Date, Direction::Ascending);
  auto total = days.Count();
  ASSERT_TRUE(total) << total.error().message;
  EXPECT_EQ(*total, 3);

  auto second = days.Page(1, 1).Find();
  ASSERT_TRUE(second) << second.error().message;
  ASSERT_EQ(second->size(), 1u);
  EXPECT_EQ((*second)[0].Date, "2024-03-03");
  auto all = days.Page(-3, 0).Find();  // no page size: every day; a skip below 1 skips nothing
  ASSERT_TRUE(all);
  EXPECT_EQ(all->size(), 3u);
  auto past = days.Page(3, 10).Find();
  ASSERT_TRUE(past);
  EXPECT_TRUE(past->empty());

  // Ordered by a sum: the day with the most new players first.
  auto busiest = Days().Order(t.NewCount, Direction::Descending).Page(0, 1).Find();
  ASSERT_TRUE(busiest);
  ASSERT_EQ(busiest->size(), 1u);
  EXPECT_EQ((*busiest)[0].Date, "2024-03-01");
}

TEST_F(ReportRead, ATotalOverNoRowsIsOneLineOfZeros) {
  auto t = query::Use(db).ReportDayBasic();
  auto none = SumOver(t.Where(t.Date.Eq("2024-03-02")), {t.NewCount, t.OldCount});
  ASSERT_TRUE(none) << none.error().message;
  EXPECT_EQ(none->NewCount, 0);
  EXPECT_EQ(none->OldCount, 0);
  EXPECT_EQ(none->ID, 0);
  EXPECT_EQ(none->Date, "");

  auto day = SumOver(t.Where(t.Date.Eq("2024-03-01"), t.ChannelID.In({"0", "12"})), {t.NewCount, t.ValidCount});
  ASSERT_TRUE(day) << day.error().message;
  EXPECT_EQ(day->NewCount, 22);
  EXPECT_EQ(day->ValidCount, 7);
  EXPECT_EQ(day->ID, 1);
  EXPECT_EQ(day->Date, "2024-03-01");
  EXPECT_EQ(day->OldCount, 100);  // not summed: the first row's
}

// Servers that refuse plain columns beside a GROUP BY take the same statements.
TEST_F(ReportRead, AStrictServerTakesTheStatements) {
  orm::PoolOptions one;
  one.max_open = 1;
  auto h = orm::Open(temp_.dsn(), one);
  ASSERT_TRUE(h) << h.error().message;
  orm::DB strict(*h);
  ASSERT_TRUE(strict.Exec("SET SESSION sql_mode = 'ONLY_FULL_GROUP_BY,STRICT_ALL_TABLES'"));
  auto t = query::Use(strict).ReportDayBasic();
  auto lines = GroupedSums<ReportDayBasic>(t.Where(t.Flag.Eq(0)), t.Date, {t.NewCount}).Order(t.Date).Find();
  ASSERT_TRUE(lines) << lines.error().message;
  EXPECT_EQ(lines->size(), 3u);
  auto total = SumOver(t, {t.NewCount});
  ASSERT_TRUE(total) << total.error().message;
  EXPECT_EQ(total->NewCount, 1029);
}

TEST_F(ReportRead, ColumnsOfAnotherTableAreRefused) {
  auto q = query::Use(db);
  auto t = q.ReportDayBasic();
  auto foreign = GroupedSums<ReportDayBasic>(t, t.Date, {q.ReportDayBoss().PlayerCount}).Find();
  ASSERT_FALSE(foreign);
  EXPECT_NE(foreign.error().message.find("player_count"), std::string::npos);
  auto twice = SumOver(t, {t.NewCount, t.NewCount});
  EXPECT_FALSE(twice);
}

}  // namespace
}  // namespace plindor::service
