// The order list and payment statistics routes on the real binary, with the order list's export.
#include "tests/server/admin_backend.hpp"
#include "tests/support/xlsx_reader.hpp"

namespace admintest {
namespace {

class OrderRoutes : public AdminBackend {
 protected:
  // Game rows, settings and orders are all in place before a test calls Start(). Failures are
  // reported with EXPECT because gtest's ASSERT macros cannot be used in a constructor.
  OrderRoutes() {
    auto h = orm::Open(game_.dsn());
    EXPECT_TRUE(h);
    for (const std::string& ddl : schema::SchemaFor(query::kGame)) EXPECT_TRUE(orm::DB(*h).Exec(ddl));
    // 7300 seconds are 2 hours and 100 seconds, which leaves slack before the "2小时前" expected
    // below would change.
    EXPECT_TRUE(orm::DB(*h).Exec("INSERT INTO player_attr (playerid, accId, line, nickName, lastlogintick) VALUES "
                                 "(4242, 1, 1, 'payer', UNIX_TIMESTAMP() - 7300)"));
    // Main and replica settings name the same database, so a row is found whichever of them a
    // query uses.
    backend.Set("MYSQL_MORVA_DSN", game_.dsn());
    backend.Set("MYSQL_MORVA_SLAVE_DSN", game_.dsn());
    BackendSql("INSERT INTO orders (platform, relat_id, player_id, goods_id, order_sn, money, is_new, status, `date`, "
               "created_at, channel_id, user_created_at, flag) VALUES "
               "(1, 1, 4242, 7, 'A1', 0.10, 1, 1, '2024-03-01', '2024-03-01 09:00:00', '0', 1709254800, 0), "
               "(2, 2, 4242, 12, 'A2', 0.20, 0, 1, '2024-03-01', '2024-03-01 10:00:00', '0', 1709254800, 0)");
  }
  testsupport::TempDatabase game_{"e2e_game"};
};

TEST_F(OrderRoutes, EveryRouteAnswersOnTheBinary) {
  Start();
  const std::vector<std::string> auth{Auth(TokenOf("viewer"))};
  auto list = Call("GET", "/api/gm/orderList?page=1&pageSize=10", auth);
  ASSERT_EQ(Code(list), 0) << list;
  EXPECT_EQ(list.at("data").at("successful_order").as_int64(), 2);
  EXPECT_EQ(list.at("data").at("list").at(0).at("nickName").as_string(), "payer");

  // The range is in milliseconds and spans 2024-03-01 00:00:00 to 23:59:59 at +8, the day of both
  // orders.
  auto seven = Call("GET", "/api/gm/payorder/sevenStatistics?created_at=1709222400000,1709308799000", auth);
  ASSERT_EQ(Code(seven), 0) << seven;
  EXPECT_EQ(seven.at("data").at("list").at(0).at("c1").as_int64(), 1);
  auto daily = Call("GET", "/api/gm/payorder/dailyStatistics", auth);
  ASSERT_EQ(Code(daily), 0) << daily;
  // Only A1, the order with platform 1, counts here; A2's 0.20 is left out.
  EXPECT_EQ(daily.at("data").at("list").at(0).at("androidRecharge").as_double(), 0.1);
  auto ranking = Call("GET", "/api/ranking/rechargeRanking", auth);
  ASSERT_EQ(Code(ranking), 0) << ranking;
  EXPECT_EQ(ranking.at("data").at("list").at(0).at("lastLogin").as_string(), "2小时前");
  auto mine = Call("GET", "/api/order/userStatistics?playerid=4242", auth);
  ASSERT_EQ(Code(mine), 0) << mine;
  // Adding 0.1 and 0.2 as doubles gives 0.30000000000000004, so this exact comparison holds only
  // if the sum is made in decimal or rounded.
  EXPECT_EQ(mine.at("data").at("rechargeAmount").as_double(), 0.3);
  EXPECT_EQ(Code(Call("GET", "/api/order/userStatistics", auth)), 40001);
  auto bad = Call("GET", "/api/gm/orderList?created_at[]=5", auth);
  EXPECT_EQ(Code(bad), 40001);
  EXPECT_NE(bad.at("error").as_string().find("创建时间必须选择一个区间或者留空"), std::string::npos) << bad;

  auto download = testsupport::Request(backend.port(), "GET", "/api/gm/orderList?is_export=1", auth, "");
  ASSERT_TRUE(download);
  std::string type, disposition;
  // Header names are case-insensitive in HTTP, so both usual spellings are accepted.
  for (const auto& [k, v] : download->headers) {
    if (k == "Content-Type" || k == "content-type") type = v;
    if (k == "Content-Disposition" || k == "content-disposition") disposition = v;
  }
  EXPECT_EQ(type, "application/vnd.ms-excel");
  EXPECT_TRUE(disposition.starts_with("attachment;filename=订单记录导出")) << disposition;
  auto book = testsupport::ReadXlsxBytes(download->body);
  ASSERT_TRUE(book);
  EXPECT_EQ(book->Text("Sheet1", "D2"), "payer");
  // The orders fill rows 2 and 3. A1's 0.10 stands in row 3, so the later order A2 comes first.
  EXPECT_EQ(book->Text("Sheet1", "H3"), "0.1");
}

}  // namespace
}  // namespace admintest
