// The seven-day event reports on a real database: the daily page with its valid count, and the
// task and award folds against design lists filled in-process.
#include "plindor/service/features/seven.hpp"

#include "plindor/config/db.hpp"
#include "plindor/forms/paging.hpp"
#include "plindor/gmdata/gmdata.hpp"
#include "plindor/platform/json/write.hpp"
#include "tests/support/game_databases.hpp"
#include "tests/support/zone.hpp"

#include <boost/json/value_from.hpp>
#include <fmt/format.h>
#include <gtest/gtest.h>

namespace plindor::service {
namespace {

// Checks the seven-day event reports by writing report_day_seven rows and reading them back
// through Seven. One table feeds three reports, told apart by org: 1 holds the daily figures, 2
// the tasks and 3 the awards. Line writes such a row, and the task and award tests also fill the
// design lists in gmdata, which decide what rows are reported. Those lists outlive a test, so
// TearDown empties them.
class SevenDb : public testsupport::GameAndBackendDatabases {
 protected:
  void TearDown() override {
    gmdata::NoviceTaskList.reset();
    gmdata::NoviceActivityAward.reset();
    GameAndBackendDatabases::TearDown();
  }
  template <class... A>
  void Run(fmt::format_string<A...> f, A&&... a) {
    auto r = orm::DB(config::DB()).Exec(fmt::format(f, std::forward<A>(a)...));
    ASSERT_TRUE(r) << r.error().message;
  }
  void Line(const char* date, int server, int org, int task, int suc, double adv, int players = 0) {
    Run("INSERT INTO report_day_seven (date, channel_id, server_id, org, player_count, new_player_count, open_count, "
        "all_task_suc_count, unlock1, unlock2, unlock3, unlock4, unlock5, unlock6, unlock7, task_id, task_suc_count, "
        "adv_suc_day) VALUES ('{}', '0', {}, {}, {}, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, {}, {}, {})",
        date, server, org, players, task, suc, adv);
  }
  static std::string Json(const auto& v) { return json::Serialize(boost::json::value_from(v)); }
  testsupport::ScopedZone zone_{"Asia/Shanghai"};
};

TEST_F(SevenDb, BasicPagesTheDatesNewestFirst) {
  Line("2024-03-01", 1, 1, 0, 0, 0, 2);
  Line("2024-03-01", 2, 1, 0, 0, 0, 3);
  Line("2024-03-02", 1, 1, 0, 0, 0, 4);
  Line("2024-03-02", 1, 2, 7, 9, 0, 100);  // a task row: not a daily figure
  forms::SevenBasicReq req;
  req.Page = 1;
  req.PerPage = 1;
  auto first = Seven.QuerySevenBasic(req);
  ASSERT_TRUE(first) << first.error().message;
  // Total counts dates, not rows: three org 1 rows lie on two dates.
  EXPECT_EQ(first->Total, 2);
  ASSERT_EQ(first->Data.size(), 1u);
  EXPECT_EQ(first->Data[0].Date, "2024-03-02");
  EXPECT_EQ(first->Data[0].PlayerCount, 4);
  req.Page = 2;
  // The second page is 2024-03-01, where the two servers add up to 2 + 3 = 5 players.
  EXPECT_EQ(Seven.QuerySevenBasic(req)->Data.at(0).PlayerCount, 5);
  req.PerPage = 0;  // no limit
  EXPECT_EQ(Seven.QuerySevenBasic(req)->Data.size(), 2u);
  EXPECT_EQ(Seven.QuerySevenBasic(req)->Data.at(0).ValidCount, 0u);  // no basic row: truly 0

  // A valid count that can't be read fails the page with the database's error.
  Run("ALTER TABLE report_day_basic RENAME COLUMN valid_count TO valid_away");
  auto failed = Seven.QuerySevenBasic(req);
  // The column gets its name back before the assertions, since a failing ASSERT leaves the test at
  // once.
  Run("ALTER TABLE report_day_basic RENAME COLUMN valid_away TO valid_count");
  ASSERT_FALSE(failed);
  // 1054 is MySQL's error for an unknown column.
  EXPECT_EQ(failed.error().code, 1054) << failed.error().message;
}

TEST_F(SevenDb, TasksFoldOverTheRangeAndAverageTheirDays) {
  gmdata::NoviceTaskList = std::vector<gmdata::NoviceTaskItem>{{.ID = 1, .DayValue = 2, .TaskNum = 5, .Describe = "做[0]次"},
                                                             {.ID = 2, .Describe = "x"}};
  gmdata::NoviceActivityAward = std::vector<gmdata::NoviceTaskAwardItem>{{.ID = 1}};
  Line("2024-03-01", 1, 2, 1, 4, 2);
  Line("2024-03-01", 2, 2, 1, 6, 4);
  Line("2024-03-01", 1, 2, 9, 6, 4);  // not a design task
  Line("2024-03-02", 1, 2, 2, 1, 1);  // no line of the first day to add to
  Line("2024-03-01", 1, 3, 1, 3, 1);

  forms::SevenTaskReq one;
  one.Day = one.EndDay = "2024-03-01";
  one.Page = 1;
  one.PerPage = 10;
  auto tasks = Seven.QuerySevenTask(one);
  ASSERT_TRUE(tasks) << tasks.error().message;
  // The two servers fold into one line: 4 + 6 = 10 successes, and a plain mean of (2 + 4) / 2 = 3
  // days; weighting by successes would give 3.2. The [0] in the text is replaced by TaskNum, 5.
  EXPECT_EQ(Json(tasks->Data),
            R"([{"id":1,"taskId":1,"describe":"做5次","dayValue":2,"sucCount":10,"firstSucCount":10,"advSucDays":3}])");
  // Total is not the number of lines in Data, which is 1 here.
  EXPECT_EQ(tasks->Total, 2);

  forms::SevenTaskReq range = one;
  range.EndDay = "2024-03-02";
  // The end day is included in this report, so 2024-03-02 is read, but its task 2 still makes no
  // line.
  EXPECT_EQ(Seven.QuerySevenTask(range)->Data.size(), 1u);
  range.Page = 2;  // task ids 11 to 20
  EXPECT_TRUE(Seven.QuerySevenTask(range)->Data.empty());
  range.Page = 0;
  EXPECT_TRUE(Seven.QuerySevenTask(range)->Data.empty());
  // The largest page number must be answered without an error, although page x size would overflow
  // 64 bits for a size of 2 or more. A size above the bound is refused below.
  range.Page = std::numeric_limits<std::int64_t>::max();
  range.PerPage = forms::kMaxPageSize;
  EXPECT_TRUE(Seven.QuerySevenTask(range));
  range.PerPage = std::numeric_limits<std::int64_t>::max();
  EXPECT_FALSE(Seven.QuerySevenTask(range));

  forms::SevenAwardReq award;
  award.Day = award.EndDay = "2024-03-01";
  auto awards = Seven.QuerySevenAward(award);
  ASSERT_TRUE(awards);
  // The id is that of the stored row, the fifth one written. The text stays empty although the
  // task list has an entry with the same ID 1: awards are matched against their own list. No page
  // is set on this form, and the line is returned all the same.
  EXPECT_EQ(Json(awards->Data),
            R"([{"id":5,"taskId":1,"describe":"","dayValue":0,"sucCount":3,"firstSucCount":3,"advSucDays":1}])");
  // An empty day is refused; it does not fall back to a default range.
  award.Day = "";
  EXPECT_FALSE(Seven.QuerySevenAward(award));
}

}  // namespace
}  // namespace plindor::service
