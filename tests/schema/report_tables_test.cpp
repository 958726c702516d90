// The report tables whose server numbers are 64-bit keep them whole, in rows, conditions and
// sums; the event report's counter keeps its column's key.
#include "plindor/platform/orm/record_json.hpp"
#include "plindor/schema/model/report_day_duel.hpp"
#include "plindor/schema/model/report_day_event_basic.hpp"
#include "plindor/schema/model/report_day_limitgift.hpp"
#include "plindor/schema/query/query.hpp"
#include "plindor/service/core/report_read.hpp"
#include "tests/support/table_database.hpp"

#include <gtest/gtest.h>

namespace plindor::query {
namespace {

// Beyond 32 bits; its low 32 bits are another server's number.
constexpr std::int64_t kWideServer = 5'000'000'000;
// 5000000000 minus 4294967296 is 705032704, which fits a signed 32-bit integer too, so a number
// cut short would quietly name this other server instead of failing.
constexpr std::int64_t kLowBits = kWideServer & 0xffffffff;

class ReportTables : public testsupport::TableDatabase {
 protected:
  void SetUp() override { CreateTables({&model::ReportDayDuel::Meta(), &model::ReportDayLimitgift::Meta()}); }
};

TEST_F(ReportTables, WideServerNumbersRoundTrip) {
  auto q = Use(db);
  auto duel = q.ReportDayDuel();
  // The two rows differ only in server and count, so the count read back, 7 or 1, tells which row
  // a condition really matched.
  for (std::int64_t server : {kWideServer, kLowBits}) {
    model::ReportDayDuel row;
    row.Date = "2024-03-05";
    row.ServerID = server;
    row.DuelCount = server == kWideServer ? 7 : 1;
    ASSERT_TRUE(duel.Create(row));
  }
  auto rows = duel.Where(duel.ServerID.Eq(kWideServer)).Find();
  ASSERT_TRUE(rows) << rows.error().message;
  ASSERT_EQ(rows->size(), 1u);
  EXPECT_EQ((*rows)[0].ServerID, kWideServer);
  EXPECT_EQ((*rows)[0].DuelCount, 7);
  EXPECT_EQ(orm::ToJson((*rows)[0]).at("server_id").as_int64(), kWideServer);

  auto gift = q.ReportDayLimitgift();
  // Two rows for the wide server and one for its low bits: the right sum is 2 + 2 = 4, while
  // mixing the two servers would give 6 and reading only the low bits 2.
  for (std::int64_t server : {kWideServer, kWideServer, kLowBits}) {
    model::ReportDayLimitgift row;
    row.Date = "2024-03-05";
    row.ServerID = server;
    row.GoodsID = 3;
    row.ShowCount = 2;
    ASSERT_TRUE(gift.Create(row));
  }
  // The rows lie on the last day of the range, so the sum also depends on Between counting its
  // upper end.
  auto total = service::SumOver(gift.Where(gift.Date.Between("2024-03-01", "2024-03-05"), gift.ServerID.Eq(kWideServer)),
                                {gift.ShowCount});
  ASSERT_TRUE(total) << total.error().message;
  EXPECT_EQ(total->ShowCount, 4);
  EXPECT_EQ(total->ServerID, kWideServer);
}

TEST(ReportRecords, TheEventCounterIsKeyedByItsColumn) {
  model::ReportDayEventBasic row;
  row.Count_ = 12;
  auto json = orm::ToJson(row).as_object();
  EXPECT_EQ(json.at("count").to_number<std::int64_t>(), 12);
  EXPECT_FALSE(json.contains("Count_"));
  // Building the column's SQL runs no statement, so a handle without a database is enough.
  EXPECT_EQ(Use(orm::DB()).ReportDayEventBasic().Count_.Sql(), "`report_day_event_basic`.`count`");
}

}  // namespace
}  // namespace plindor::query
