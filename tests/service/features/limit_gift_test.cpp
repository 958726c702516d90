// The limited gift report on a real database, with the design list filled in-process: pages of
// the list in its order (none before page 1), the counts of each pack over an inclusive range, the
// total of all shows, the channel group and the refused dates and page sizes.
#include "plindor/service/features/limit_gift.hpp"

#include "plindor/config/db.hpp"
#include "plindor/forms/shared.hpp"
#include "plindor/gmdata/gmdata.hpp"
#include "tests/support/game_databases.hpp"
#include "tests/support/zone.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace plindor::service {
namespace {

class LimitGiftReport : public testsupport::GameDatabases {
 protected:
  void SetUp() override {
    GameDatabases::SetUp();
    for (const std::string& ddl : schema::SchemaFor(query::kBackend)) Sql(1, ddl);
    Sql(1, "INSERT INTO channel (type, channel_id, name, updated_at, created_at) VALUES (1, 'wx', 'w', NOW(), NOW())");
    // Twelve packs whose ids do not follow list order: 101, 103, ..., 123.
    std::vector<gmdata::LimitGiftItem> packs;
    for (int i = 0; i < 12; ++i) packs.push_back({.Id = 101 + 2 * i, .TypeName = fmt::format("t{}", i), .ValueStr = "v"});
    gmdata::SetLimitGiftList(std::move(packs));
  }
  void TearDown() override {
    gmdata::SetLimitGiftList({});
    GameDatabases::TearDown();
  }
  void Row(const char* date, const char* channel, int server, int goods, int shows, int pays) {
    Sql(1, fmt::format("INSERT INTO report_day_limitgift (date, channel_id, server_id, goods_id, show_count, pay_count) "
                       "VALUES ('{}', '{}', {}, {}, {}, {})",
                       date, channel, server, goods, shows, pays));
  }
  static forms::LimitGiftListReq Req(std::int64_t page, std::int64_t size, std::string channel = "") {
    forms::LimitGiftListReq r;
    r.Day = "2024-03-04", r.EndDay = "2024-03-05", r.Page = page, r.PerPage = size, r.ServerId = 1;
    r.ChannelId = std::move(channel);
    return r;
  }

  testsupport::ScopedZone zone_{"Asia/Shanghai"};
};

TEST_F(LimitGiftReport, PagesTheDesignListWithEachPacksCountsOverTheWholeRange) {
  Row("2024-03-04", "wx", 1, 101, 3, 1);
  Row("2024-03-05", "0", 1, 101, 2, 1);   // both ends of the range count
  Row("2024-03-05", "wx", 1, 121, 5, 2);  // on page 2
  Row("2024-03-06", "wx", 1, 101, 100, 100);
  Row("2024-03-05", "wx", 2, 101, 100, 100);
  Row("2024-03-05", "wx", 1, 999, 7, 7);  // no such pack: in the total only

  auto first = LimitGift.List(Req(1, 10));
  ASSERT_TRUE(first) << first.error().message;
  EXPECT_EQ(first->packs, 12);
  ASSERT_EQ(first->items.size(), 10u);
  EXPECT_EQ(first->items.front().Id, 101);
  EXPECT_EQ(first->items.back().Id, 119);
  EXPECT_EQ(first->items.front().ShowCount, 5);
  EXPECT_EQ(first->items.front().PayCount, 2);
  EXPECT_EQ(first->items[1].ShowCount, 0);
  for (const auto& item : first->items) EXPECT_EQ(item.AllTriggerCount, 17);

  auto second = LimitGift.List(Req(2, 10));
  ASSERT_TRUE(second);
  ASSERT_EQ(second->items.size(), 2u);
  EXPECT_EQ(second->items.front().Id, 121);
  EXPECT_EQ(second->items.front().ShowCount, 5);
  EXPECT_EQ(forms::PageCountDown(second->packs, 10), 1);  // rounded down

  // The advertising group keeps the "wx" rows only, in the total and per pack.
  auto wx = LimitGift.List(Req(1, 10, "1"));
  ASSERT_TRUE(wx);
  EXPECT_EQ(wx->items.front().ShowCount, 3);
  EXPECT_EQ(wx->items.front().AllTriggerCount, 15);

  // Past the end, and a page size of 0: no items, and no page count divides by zero.
  EXPECT_TRUE(LimitGift.List(Req(3, 10))->items.empty());
  auto zero = LimitGift.List(Req(1, 0));
  ASSERT_TRUE(zero);
  EXPECT_TRUE(zero->items.empty());
  EXPECT_EQ(forms::PageCountDown(zero->packs, 0), 0);
  EXPECT_TRUE(LimitGift.List(Req(std::numeric_limits<std::int64_t>::max(), 10))->items.empty());
  // Positions (page - 1) x size + 1 to page x size: page 0, or no page, holds none.
  for (std::int64_t page : {0, -1}) {
    auto none = LimitGift.List(Req(page, 10));
    ASSERT_TRUE(none) << none.error().message;
    EXPECT_TRUE(none->items.empty()) << page;
    EXPECT_EQ(none->packs, 12);
  }
  auto huge = LimitGift.List(Req(1, 2'000'000));
  ASSERT_FALSE(huge);
  EXPECT_EQ(huge.error().message, "pageSize超出范围：一次最多10000条");
}

TEST_F(LimitGiftReport, DatesMustBeYearMonthDay) {
  for (auto [day, end] : {std::pair{"", "2024-03-05"}, std::pair{"2024-03-04", "2024/03/05"}, std::pair{"x", "y"}}) {
    auto r = Req(1, 10);
    r.Day = day, r.EndDay = end;
    EXPECT_FALSE(LimitGift.List(r)) << day << " " << end;
  }
}

}  // namespace
}  // namespace plindor::service
