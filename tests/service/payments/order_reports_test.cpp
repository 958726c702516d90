// The order list and the payment statistics over a small seeded order set on the local MariaDB.
#include "plindor/service/payments/order.hpp"

#include "plindor/config/db.hpp"
#include "plindor/data/user_cache.hpp"
#include "plindor/platform/json/write.hpp"
#include "plindor/schema/apply.hpp"
#include "plindor/schema/model/changed_log.hpp"
#include "plindor/schema/model/channel.hpp"
#include "plindor/schema/model/order.hpp"
#include "plindor/schema/model/pay_order_ios.hpp"
#include "plindor/schema/model/player_channel.hpp"
#include "plindor/schema/model/wxpay_order.hpp"
#include "plindor/schema/query/query.hpp"
#include "tests/support/game_databases.hpp"
#include "tests/support/xlsx_reader.hpp"
#include "tests/support/zone.hpp"

#include <boost/json/parse.hpp>
#include <algorithm>
#include <functional>
#include <fmt/format.h>
#include <gtest/gtest.h>

namespace plindor::service {
namespace {

using namespace std::chrono_literals;

// 2024-03-01 00:00:00 +08:00 and its following days.
constexpr std::int64_t kDay0 = 1709222400;
// A fixed day length is enough for stepping through dates, since Asia/Shanghai has no daylight
// saving time in 2024.
constexpr std::int64_t kDay = 86400;

// Seeds orders into the backend database and players into the two game databases, then reads the
// reports back as JSON or as a workbook. Make only builds a row, Add also inserts it; Exec runs
// SQL on the backend database, while the inherited Sql takes the number of a game database.
class OrderReports : public testsupport::GameAndBackendDatabases {
 protected:
  // Holds what a test varies about an order. The defaults describe an order with status 1 and flag
  // 0, placed an hour into 2024-03-01 by a player registered on the same day, so a test names just
  // what differs.
  struct O {
    std::int64_t player;
    double money;
    std::int32_t status = 1;
    std::int64_t created = kDay0 + 3600;   // Unix seconds; also gives `date`
    std::int64_t registered = kDay0 + 60;  // user_created_at
    std::int32_t platform = 1;
    std::int32_t flag = 0;
    std::string channel = "0";
    std::int32_t server = 1;
    std::int64_t paid = 0;                 // pay_at, 0: unset
  };
  // Builds a row without storing it. The counter is static and so runs on through the tests of the
  // process, which keeps relat_id and the two order numbers made from it unique.
  model::Order Make(const O& o) {
    static std::atomic<std::int32_t> relat{1};
    model::Order r;
    r.Platform = o.platform;
    r.RelatID = relat++;
    r.PlayerID = o.player;
    r.ServerID = o.server;
    r.GoodsID = 7;
    r.OrderSn = fmt::format("SN{}", r.RelatID);
    r.OutTradeNo = fmt::format("OUT{}", r.RelatID);
    r.Money = o.money;
    r.Status = o.status;
    // The date column is the day at +08:00, so 8 hours are added before dividing: kDay0 + 28800 is
    // 1709251200, or day 19783, which is 2024-03-01. Without the shift the division would give day
    // 19782, 2024-02-29.
    std::int64_t local_day = (o.created + 8 * 3600) / kDay;
    auto ymd = std::chrono::year_month_day(std::chrono::sys_days(std::chrono::days(local_day)));
    r.Date = fmt::format("{:04}-{:02}-{:02}", int(ymd.year()), unsigned(ymd.month()), unsigned(ymd.day()));
    r.CreatedAt = orm::Time::FromUnix(o.created);
    // Left unset for 0; such an order shows an empty pay_at.
    if (o.paid) r.PayAt = orm::Time::FromUnix(o.paid);
    r.ChannelID = o.channel;
    r.UserCreatedAt = static_cast<std::int32_t>(o.registered);
    r.Flag = o.flag;
    return r;
  }
  // An ASSERT returns from Add only, not from the test that called it. The ids that the insert
  // fills in are lost with the local rows, so tests that compare ids build their rows with Make
  // and insert them themselves.
  void Add(std::initializer_list<O> orders) {
    std::vector<model::Order> rows;
    for (const O& o : orders) rows.push_back(Make(o));
    ASSERT_TRUE(query::Use(config::DB()).Order().CreateInBatches(rows, 500));
  }
  void Exec(const std::string& sql) {
    auto r = orm::DB(config::DB()).Exec(sql);
    ASSERT_TRUE(r) << r.error().message << "\n" << sql;
  }

  static boost::json::value Json(const utility::Response& r) { return boost::json::parse(utility::ToJson(r)); }
  static boost::json::value Answer(const ListOrExport& a) {
    EXPECT_TRUE(std::holds_alternative<utility::Response>(a));
    return std::holds_alternative<utility::Response>(a) ? Json(std::get<utility::Response>(a)) : nullptr;
  }
  // On a JSON answer the failure message prints that answer, and the empty content returned lets
  // the test go on to its own checks.
  static testsupport::XlsxContent Book(const ListOrExport& a) {
    EXPECT_TRUE(std::holds_alternative<ExcelDownload>(a)) << (std::holds_alternative<utility::Response>(a)
                                                                  ? utility::ToJson(std::get<utility::Response>(a))
                                                                  : "");
    if (!std::holds_alternative<ExcelDownload>(a)) return {};
    std::string error;
    auto book = testsupport::ReadXlsxFile(std::get<ExcelDownload>(a).file.path(), &error);
    EXPECT_TRUE(book) << error;
    return book ? *book : testsupport::XlsxContent{};
  }
  static std::vector<std::int64_t> Millis(std::int64_t from, std::int64_t to) { return {from * 1000, to * 1000}; }

  // Expected texts such as 2024-03-01 00:01:40 for kDay0 + 100 hold only in this zone, where kDay0
  // is midnight.
  testsupport::ScopedZone zone_{"Asia/Shanghai"};
};

// A channel's totals are counted in parts by player id: every player counts once, whatever the
// low bits of its id (negative ids too) and however many rows it has in player_channel.
TEST_F(OrderReports, ChannelTotalsCountEveryPlayerOnce) {
  // With the 17 new players this makes 19, each with one paid order of 0.10 and one of status 2:
  // 38 orders, 19 of them successful, 1.9 in all.
  std::vector<std::int64_t> players{-7, -1};
  for (int i = 0; i < 17; ++i) players.push_back(NewPlayerId());
  std::string channels;
  for (std::int64_t p : players) {
    Add({{.player = p, .money = 0.10}, {.player = p, .money = 2, .status = 2}});
    // Every player is in channel 89 too, and -7 ends up in 88 twice. A plain join on
    // player_channel would count its order again and give 20 orders and 2 in money.
    channels += fmt::format("{}({}, '88'), ({}, '89')", channels.empty() ? "" : ", ", p, p);
  }
  Exec("INSERT INTO player_channel (playerid, channel_id) VALUES " + channels);
  Exec("INSERT INTO player_channel (playerid, channel_id) VALUES (-7, '88')");  // a repeated row

  forms::OrderListReq req;
  req.ChannelId = "88";
  ASSERT_FALSE(req.Check());
  auto d = Answer(Order.List(req)).at("data");
  EXPECT_EQ(d.at("pageCount").as_int64(), 4);  // 38 orders, 10 a page
  EXPECT_EQ(d.at("successful_order").as_int64(), 19);
  EXPECT_EQ(json::Serialize(d.at("transaction_money")), "1.9");
}

// A channel's page is first looked for among the newest orders; matches older than that window
// are still found, in order, on every page.
TEST_F(OrderReports, ChannelPagesReachPastTheNewestOrders) {
  // Newest first, the orders are few's at 5000, many's 40 from 139 down to 100, then few's at 30,
  // 20 and 10. They all keep the default channel 0, so channels 77 and 78 can come only from
  // player_channel.
  std::int64_t few = NewPlayerId(), many = NewPlayerId();
  Add({{.player = few, .money = 1, .created = kDay0 + 10},
       {.player = few, .money = 2, .created = kDay0 + 20},
       {.player = few, .money = 3, .created = kDay0 + 30},
       {.player = few, .money = 4, .created = kDay0 + 5000}});
  std::vector<model::Order> newer;
  for (int i = 0; i < 40; ++i) newer.push_back(Make({.player = many, .money = 0.5, .created = kDay0 + 100 + i}));
  ASSERT_TRUE(query::Use(config::DB()).Order().CreateInBatches(newer, 500));
  Exec(fmt::format("INSERT INTO player_channel (playerid, channel_id) VALUES ({}, '77'), ({}, '78')", few, many));

  struct Case {
    const char* channel;
    std::int64_t page;
    std::vector<std::int64_t> created;  // the rows' creation times, offsets from kDay0
  };
  const Case cases[] = {
      {"77", 1, {5000, 30}},  // the second is outside the newest 16
      {"77", 2, {20, 10}},
      {"77", 3, {}},
      {"78", 3, {135, 134}},
      {"78", 20, {101, 100}},
  };
  // For 78, pages of 2 start at 139: page 3 holds 135 and 134, and page 20, the last, 101 and 100.
  // Page 3 of 77 lies past its four orders and is empty.
  for (const Case& k : cases) {
    forms::OrderListReq req;
    req.ChannelId = k.channel;
    req.Page = k.page;
    req.PerPage = 2;
    ASSERT_FALSE(req.Check());
    auto d = Answer(Order.List(req)).at("data");
    std::vector<std::string> got, want;
    if (!d.at("list").is_null()) {
      for (const auto& row : d.at("list").as_array()) got.emplace_back(row.at("created_at").as_string());
    }
    for (std::int64_t n : k.created) want.push_back(fmt::format("2024-03-01 {:02}:{:02}:{:02}", n / 3600, n / 60 % 60, n % 60));
    EXPECT_EQ(got, want) << k.channel << " page " << k.page;
  }
}

// Orders of one second are paged by id, newest first: each shows once, on the list, on a
// channel's window and in the export.
TEST_F(OrderReports, OrdersOfOneSecondShowOnceAcrossPages) {
  std::int64_t player = NewPlayerId();
  std::vector<model::Order> rows;
  // All 30 share one second, so the id alone decides their order. The insert fills in the ids,
  // from which the expected sequence is made.
  for (int i = 0; i < 30; ++i) rows.push_back(Make({.player = player, .money = 1, .created = kDay0 + 7200}));
  ASSERT_TRUE(query::Use(config::DB()).Order().CreateInBatches(rows, 500));
  Exec(fmt::format("INSERT INTO player_channel (playerid, channel_id) VALUES ({}, '66')", player));
  std::vector<std::int64_t> want;
  for (const model::Order& r : rows) want.push_back(r.ID);
  std::ranges::sort(want, std::greater<>());

  // The plain list and the list of channel 66 must give the same 30 ids, on four pages of 7 and a
  // last one of 2.
  for (const char* channel : {"", "66"}) {
    std::vector<std::int64_t> got;
    for (std::int64_t page = 1; page <= 5; ++page) {
      forms::OrderListReq req;
      req.ChannelId = channel;
      req.Page = page;
      req.PerPage = 7;
      ASSERT_FALSE(req.Check());
      auto d = Answer(Order.List(req)).at("data");
      for (const auto& row : d.at("list").as_array()) got.push_back(row.at("id").as_int64());
    }
    EXPECT_EQ(got, want) << "channel '" << channel << "'";
  }

  // Without a range, with one (read from the export's own index) and over every flag.
  for (int variant = 0; variant < 3; ++variant) {
    forms::OrderListReq all;
    all.IsExport = 1;
    if (variant > 0) all.CreatedAt = Millis(kDay0, kDay0 + 86400);
    if (variant == 2) all.Flag = -1;
    ASSERT_FALSE(all.Check());
    auto book = Book(Order.List(all));
    std::vector<std::int64_t> exported;
    // Column A holds the order's id; 30 orders below the header take rows 2 to 31.
    for (int row = 2; row <= 31; ++row) exported.push_back(std::stoll(book.Text("Sheet1", fmt::format("A{}", row))));
    EXPECT_EQ(exported, want) << "variant " << variant;
    EXPECT_EQ(std::stoll(book.Text("Sheet1", "C2")), player) << "variant " << variant;
    EXPECT_EQ(book.Text("Sheet1", "K2"), "2024-03-01 02:00:00") << "variant " << variant;
  }
}

TEST_F(OrderReports, ListFiltersPagesAndCountsOnlyStatusOneInTheFooter) {
  std::int64_t a = NewPlayerId(), b = NewPlayerId(), c = NewPlayerId();
  AddPlayer(1, a, 1, 1, "nick-a");
  // Five rows have flag 0; three of them have status 1 and add up to 6.5 + 0.1 + 0.2 = 6.8. The
  // order of 7 has flag 2 and stays out of both list and footer unless the flag is asked for.
  Add({{.player = a, .money = 6.50, .created = kDay0 + 100, .paid = kDay0 + 110},
       {.player = a, .money = 0.10, .created = kDay0 + 200},
       {.player = b, .money = 0.20, .created = kDay0 + 300, .channel = "12"},
       {.player = b, .money = 9, .status = 3, .created = kDay0 + 400},
       {.player = c, .money = 5, .status = 2, .created = kDay0 + 500},
       {.player = c, .money = 7, .created = kDay0 + 600, .flag = 2}});
  // The channel filter goes by this table, not by the order's own channel: player b's order of 9
  // carries channel 0 but is listed under 12, and player c, who has no row here, is not listed
  // under 0 although its orders carry that value.
  Exec(fmt::format("INSERT INTO player_channel (playerid, channel_id) VALUES ({}, '0'), ({}, '12')", a, b));

  forms::OrderListReq all;
  all.Page = 0;
  all.PerPage = 0;
  ASSERT_FALSE(all.Check());
  auto page = Answer(Order.List(all)).at("data");
  EXPECT_EQ(page.at("page").as_int64(), 1);
  EXPECT_EQ(page.at("pageSize").as_int64(), 10);
  EXPECT_EQ(page.at("pageCount").as_int64(), 1);
  ASSERT_EQ(page.at("list").as_array().size(), 5u);  // flag 0 only, newest first
  EXPECT_EQ(page.at("successful_order").as_int64(), 3);
  EXPECT_EQ(json::Serialize(page.at("transaction_money")), "6.8");
  auto oldest = page.at("list").at(4).as_object();
  EXPECT_EQ(oldest.at("money"), boost::json::value(6.5));
  EXPECT_EQ(oldest.at("nickName").as_string(), "nick-a");
  EXPECT_EQ(oldest.at("pay_at").as_string(), "2024-03-01 00:01:50");
  EXPECT_EQ(oldest.at("created_at").as_string(), "2024-03-01 00:01:40");
  EXPECT_EQ(oldest.at("date").as_string(), "2024-03-01");
  std::vector<std::string> keys;
  for (const auto& kv : oldest) keys.emplace_back(kv.key());
  EXPECT_EQ(fmt::format("{}", fmt::join(keys, ",")),
            "id,platform,relat_id,payment_type,player_id,server_id,goods_id,order_sn,out_trade_no,money,is_new,"
            "status,date,channel_id,user_created_at,flag,nickName,pay_at,created_at");
  EXPECT_EQ(page.at("list").at(3).at("pay_at").as_string(), "");

  struct Case {
    const char* name;
    std::function<void(forms::OrderListReq&)> set;
    std::size_t rows;
    std::int64_t paid;
    const char* money;
  };
  // The footer counts orders of status 1 alone. With every flag and the range from 200 to 600,
  // five orders are listed (0.1, 0.2, 9, 5 and 7) but only three are paid: 0.1 + 0.2 + 7 = 7.3.
  // The text range ends in 999 milliseconds, which are cut off, so it selects the same two orders
  // as the range without them. SN begins every order number, so it is the unknown player 1 that
  // empties that case.
  const Case cases[] = {
      {"status 2: listed, no footer", [](auto& r) { r.Status = 2; }, 1, 0, "0"},
      {"status 1: footer of the listed", [](auto& r) { r.Status = 1; }, 3, 3, "6.8"},
      {"every flag", [](auto& r) { r.Flag = -1; }, 6, 4, "13.8"},
      {"flag 2", [](auto& r) { r.Flag = 2; }, 1, 1, "7"},
      {"player channel 0", [](auto& r) { r.ChannelId = "0"; }, 2, 2, "6.6"},
      {"player channel 12", [](auto& r) { r.ChannelId = "12"; }, 2, 1, "0.2"},
      {"range in ms", [](auto& r) { r.CreatedAt = Millis(kDay0 + 200, kDay0 + 300); }, 2, 2, "0.3"},
      {"range as text", [](auto& r) { r.CreatedAt2 = fmt::format("{},{}", (kDay0 + 200) * 1000 + 999, (kDay0 + 300) * 1000 + 999); }, 2, 2, "0.3"},
      {"order number", [](auto& r) { r.OrderSn = "SN"; r.PlayerId = 1; }, 0, 0, "0"},
      // A range reads through a named index: with and without the flag, beside a channel and a player.
      {"paid in a range", [](auto& r) { r.Status = 1; r.CreatedAt = Millis(kDay0 + 100, kDay0 + 600); }, 3, 3, "6.8"},
      {"range, every flag", [](auto& r) { r.Flag = -1; r.CreatedAt = Millis(kDay0 + 200, kDay0 + 600); }, 5, 3, "7.3"},
      {"range of channel 12", [](auto& r) { r.ChannelId = "12"; r.CreatedAt = Millis(kDay0 + 100, kDay0 + 600); },
       2, 1, "0.2"},
      {"range of a player", [a](auto& r) { r.PlayerId = a; r.CreatedAt = Millis(kDay0 + 100, kDay0 + 200); }, 2, 2, "6.6"},
  };
  for (const Case& k : cases) {
    // A new form for each case, so no filter carries over to the next.
    forms::OrderListReq req;
    k.set(req);
    ASSERT_FALSE(req.Check()) << k.name;
    auto d = Answer(Order.List(req)).at("data");
    EXPECT_EQ(d.at("list").is_null() ? 0u : d.at("list").as_array().size(), k.rows) << k.name;
    EXPECT_EQ(d.at("successful_order").as_int64(), k.paid) << k.name;
    EXPECT_EQ(json::Serialize(d.at("transaction_money")), k.money) << k.name;
    if (k.rows == 0) {
      EXPECT_EQ(d.at("pageCount").as_int64(), 0) << k.name;
    }
  }

  // Six orders over every flag make three pages of 2; the last ends with the oldest, player a's
  // order of 6.5.
  forms::OrderListReq paged;
  paged.PerPage = 2;
  paged.Page = 3;
  paged.Flag = -1;
  ASSERT_FALSE(paged.Check());
  auto last = Answer(Order.List(paged)).at("data");
  EXPECT_EQ(last.at("pageCount").as_int64(), 3);
  ASSERT_EQ(last.at("list").as_array().size(), 2u);
  EXPECT_EQ(last.at("list").at(1).at("money"), boost::json::value(6.5));

  // Done last, as no order can be read afterwards. The failed count is answered as an error rather
  // than as an empty page.
  Exec("DROP TABLE orders");
  auto failed = Answer(Order.List(all));
  EXPECT_EQ(failed.at("code").as_int64(), 40001);
  EXPECT_EQ(failed.at("msg").as_string(), "查询出错 count");
}

TEST_F(OrderReports, ExportWritesSheetsOfFiveHundredWithTheirHeaders) {
  std::int64_t p1 = NewPlayerId(), p2 = NewPlayerId();
  AddPlayer(1, p1, 1, 1, "first");
  AddPlayer(2, p2, 2, 2, "second");  // found in the second game database
  std::vector<model::Order> rows;
  // Order i is 1001 - i seconds after kDay0, so order 0 is the newest. By i the rows alternate
  // between players and platforms, each third has status 2, and only order 0 has a payment time,
  // which is why J3 is blank.
  for (int i = 0; i < 1001; ++i) {
    rows.push_back(Make({.player = i % 2 ? p2 : p1, .money = 6.48, .status = i % 3 ? 1 : 2,
                         .created = kDay0 + 1001 - i, .platform = i % 2 ? 2 : 1, .paid = i == 0 ? kDay0 : 0}));
  }
  ASSERT_TRUE(query::Use(config::DB()).Order().CreateInBatches(rows, 500));

  forms::OrderListReq req;
  req.IsExport = 1;
  ASSERT_FALSE(req.Check());
  auto answer = Order.List(req);
  auto book = Book(answer);
  EXPECT_TRUE(std::get<ExcelDownload>(answer).file_name.starts_with("订单记录导出"));
  ASSERT_EQ(book.sheets, (std::vector<std::string>{"Sheet1", "Sheet2", "Sheet3"}));
  const char* headers[] = {"序号", "下单渠道", "玩家ID", "玩家昵称", "购买商品", "订单号",
                           "外部订单号", "支付金额(元)", "支付状态", "支付时间", "创建时间"};
  const double widths[] = {15, 15, 15, 25, 25, 30, 30, 15, 15, 25, 25};
  for (const char* sheet : {"Sheet1", "Sheet2", "Sheet3"}) {
    for (int col = 0; col < 11; ++col) {
      std::string letter(1, static_cast<char>('A' + col));
      EXPECT_EQ(book.Text(sheet, letter + "1"), headers[col]) << sheet << letter;
      EXPECT_NEAR(book.widths[sheet][letter], widths[col], 1) << sheet << letter;
    }
  }
  // 500 orders below a header end at row 501, so row 502 is empty on full sheets. 1001 orders
  // leave one for Sheet3, in row 2.
  EXPECT_EQ(book.Text("Sheet1", "A501").empty(), false);
  EXPECT_EQ(book.Text("Sheet1", "A502"), "");
  EXPECT_EQ(book.Text("Sheet2", "A501").empty(), false);
  EXPECT_EQ(book.Text("Sheet2", "A502"), "");
  EXPECT_EQ(book.Text("Sheet3", "A2").empty(), false);
  EXPECT_EQ(book.Text("Sheet3", "A3"), "");
  // Newest first: row 2 of Sheet1 is order 0; Sheet3 holds the oldest.
  EXPECT_EQ(book.Text("Sheet1", "B2"), "安卓");
  EXPECT_EQ(book.Text("Sheet1", "D2"), "first");
  EXPECT_EQ(book.Text("Sheet1", "D3"), "second");
  EXPECT_EQ(book.Text("Sheet1", "E2"), "未关联商品信息(7)");
  EXPECT_EQ(book.Text("Sheet1", "H2"), "6.48");
  EXPECT_EQ(book.Text("Sheet1", "I2"), "支付取消");
  EXPECT_EQ(book.Text("Sheet1", "I3"), "支付成功");
  EXPECT_EQ(book.Text("Sheet1", "J2"), "2024-03-01 00:00:00");
  EXPECT_EQ(book.Text("Sheet1", "J3"), "");
  EXPECT_EQ(book.Text("Sheet3", "K2"), "2024-03-01 00:00:01");

  // An export that matches nothing still is a workbook, with one sheet that has not even a header.
  forms::OrderListReq none;
  none.IsExport = 1;
  none.PlayerId = 1;
  ASSERT_FALSE(none.Check());
  auto empty = Book(Order.List(none));
  EXPECT_EQ(empty.sheets, std::vector<std::string>{"Sheet1"});
  EXPECT_EQ(empty.Text("Sheet1", "A1"), "");
}

TEST_F(OrderReports, ALargeExportKeepsItsOrderAndNicknamesAcrossItsReadBatches) {
  constexpr int kOrders = 10001;  // beyond two of the export's read batches
  // A player of its own per sheet, in one game database or the other.
  std::vector<std::int64_t> players;
  // Sheet s holds the orders of player s alone, since i / 500 picks the player, and neighbouring
  // players live in different game databases. A nickname carried over from another batch or
  // database would show at a sheet's first or last row.
  for (int s = 1; s <= 21; ++s) {
    players.push_back(NewPlayerId());
    AddPlayer(s % 2 ? 1 : 2, players.back(), s, s % 2 ? 1 : 2, fmt::format("nick{}", s));
  }
  std::vector<model::Order> rows;
  for (int i = 0; i < kOrders; ++i)
    rows.push_back(Make({.player = players[static_cast<std::size_t>(i / 500)], .money = 1, .created = kDay0 + kOrders - i}));
  ASSERT_TRUE(query::Use(config::DB()).Order().CreateInBatches(rows, 1000));

  forms::OrderListReq req;
  req.IsExport = 1;
  ASSERT_FALSE(req.Check());
  auto book = Book(Order.List(req));
  // 10001 orders make 20 full sheets and one with a single order.
  ASSERT_EQ(book.sheets.size(), 21u);
  EXPECT_EQ(book.sheets.back(), "Sheet21");
  // Order 0 is 10001 seconds after kDay0, 02:46:41; order 10000 is 1 second after it.
  auto created = [](int i) {
    int after = kOrders - i;  // seconds after kDay0
    return fmt::format("2024-03-01 {:02}:{:02}:{:02}", after / 3600, after / 60 % 60, after % 60);
  };
  for (int s = 1; s <= 21; ++s) {
    std::string sheet = fmt::format("Sheet{}", s);
    int first = (s - 1) * 500, rows_here = s < 21 ? 500 : 1;
    ASSERT_EQ(book.Text(sheet, "A1"), "序号") << sheet;
    EXPECT_EQ(book.Text(sheet, "K2"), created(first)) << sheet;
    EXPECT_EQ(book.Text(sheet, fmt::format("K{}", rows_here + 1)), created(first + rows_here - 1)) << sheet;
    EXPECT_EQ(book.Text(sheet, fmt::format("A{}", rows_here + 2)), "") << sheet;
    EXPECT_EQ(book.Text(sheet, "D2"), fmt::format("nick{}", s)) << sheet;
    EXPECT_EQ(book.Text(sheet, fmt::format("D{}", rows_here + 1)), fmt::format("nick{}", s)) << sheet;
  }
}

// The page and the export answer a failed read of their players as the error, not as orders of
// players without a nickname; a player no game database holds still shows without one.
TEST_F(OrderReports, AFailedPlayerReadIsTheListsError) {
  // This player is in neither game database, so the look-up can't be settled by the first and
  // needs the second's table, the one that is renamed.
  std::int64_t nowhere = NewPlayerId();
  model::Order order = Make({.player = nowhere});
  ASSERT_TRUE(query::Use(config::DB()).Order().Create(order));
  struct Case {
    int exporting;
    const char* msg;
  };
  // The two forms of the answer name the failed step differently: user for the page, lists for the
  // export.
  for (const Case& c : {Case{0, "查询出错 user"}, Case{1, "查询出错 lists"}}) {
    SCOPED_TRACE(c.exporting);
    forms::OrderListReq req;
    req.IsExport = c.exporting;
    ASSERT_FALSE(req.Check());
    Sql(2, "RENAME TABLE player_attr TO player_attr_away");
    auto failed = Answer(Order.List(req));
    Sql(2, "RENAME TABLE player_attr_away TO player_attr");
    EXPECT_EQ(failed.at("code").as_int64(), 40001) << failed;
    EXPECT_EQ(failed.at("msg").as_string(), c.msg) << failed;
    EXPECT_NE(failed.at("error").as_string().find("player_attr"), std::string::npos) << failed;
  }
  forms::OrderListReq req;
  ASSERT_FALSE(req.Check());
  EXPECT_EQ(Answer(Order.List(req)).at("data").at("list").at(0).at("nickName").as_string(), "");
  req.IsExport = 1;
  ASSERT_FALSE(req.Check());
  EXPECT_EQ(Book(Order.List(req)).Text("Sheet1", "D2"), "");
}

// A page's players are read together, a statement per game database and chunk of its players
// however many orders it lists, and those no game database holds are kept as missing: a page of
// 10 000 unknown players costs a few statements, and the same page again reads no game database.
TEST_F(OrderReports, APageOfUnknownPlayersCostsAFewStatements) {
  const auto frozen = std::chrono::steady_clock::now();
  // The clock for remembered misses stands still, so those of round 0 can't run out before round 1
  // on a slow machine. Unfreeze takes the stopped clock away on every return from the test, a
  // failed ASSERT included.
  data::SetMissClockForTest([frozen] { return frozen; });
  struct Unfreeze {
    ~Unfreeze() { data::SetMissClockForTest(nullptr); }
  } unfreeze;
  constexpr std::size_t kOrders = 10000;
  const std::int64_t held = NewPlayerId();
  AddPlayer(2, held, 1, 2, "held");
  // Players of no order in the game databases, read past by each look-up.
  for (int game : {1, 2})
    Sql(game, "INSERT INTO player_attr (playerid, accId, line, nickName, openId) "
              "SELECT seq, 1, 1, 'other', '' FROM seq_1_to_10000");
  std::vector<model::Order> rows;
  // The player held has the newest order and so heads the list. Being in the second game database
  // only, it is a miss in the first like the other 9999.
  for (std::size_t i = 0; i < kOrders; ++i)
    rows.push_back(Make({.player = i == 0 ? held : NewPlayerId(), .money = 1,
                         .created = kDay0 + static_cast<std::int64_t>(kOrders - i)}));
  ASSERT_TRUE(query::Use(config::DB()).Order().CreateInBatches(rows, 1000));

  forms::OrderListReq req;
  req.PerPage = static_cast<std::int64_t>(kOrders);
  ASSERT_FALSE(req.Check());
  // Sums the statements sent so far; the difference between two readings is the cost of one
  // request. all() adds those of the two databases behind DB() and LDB().
  auto games = [] { return config::GDB(1)->statements_sent() + config::GDB(2)->statements_sent(); };
  auto all = [&] { return games() + config::DB()->statements_sent() + config::LDB()->statements_sent(); };
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    const std::uint64_t before = all(), games_before = games();
    auto page = Answer(Order.List(req)).at("data");
    const std::uint64_t sent = all() - before, sent_to_games = games() - games_before;
    const auto& list = page.at("list").as_array();
    ASSERT_EQ(list.size(), kOrders);
    EXPECT_EQ(list.at(0).at("nickName").as_string(), "held");
    EXPECT_EQ(list.at(1).at("nickName").as_string(), "");
    EXPECT_EQ(list.at(kOrders - 1).at("nickName").as_string(), "");
    EXPECT_EQ(list.at(kOrders - 1).at("player_id").as_int64(), rows.back().PlayerID);
    EXPECT_LE(sent, 30u);
    // The first time 3 chunks of 4 096 players in each of the two game databases; then none.
    EXPECT_EQ(sent_to_games, round == 0 ? 6u : 0u);
  }
}

TEST_F(OrderReports, CohortOfTwoDays) {
  std::int64_t a = NewPlayerId(), b = NewPlayerId(), c = NewPlayerId(), d = NewPlayerId();
  std::int64_t day1 = kDay0, day2 = kDay0 + kDay;
  // The registration day is day 1: a's payments on days 1, 4 and 8 fall in the first 30 days, the
  // one on day 31 does not. So m30 is 3.3 + 0.7 + 3 + 4 = 11, while the day 8 payment appears in
  // no daily pair, and c1 counts a once for two payments.
  Add({// a registered on day 1: pays twice on day 1, once on day 4, day 8 and day 31
       {.player = a, .money = 1.10, .created = day1 + 100, .registered = day1 + 10},
       {.player = a, .money = 2.20, .created = day1 + 200, .registered = day1 + 10},
       {.player = a, .money = 3, .created = day1 + 3 * kDay, .registered = day1 + 10},
       {.player = a, .money = 4, .created = day1 + 7 * kDay, .registered = day1 + 10},
       {.player = a, .money = 5, .created = day1 + 30 * kDay, .registered = day1 + 10},
       // b registered on day 1, iOS, pays on day 2; a status-3 order counts nowhere
       {.player = b, .money = 0.7, .created = day2 + 100, .registered = day1 + 20, .platform = 2},
       {.player = b, .money = 50, .status = 3, .created = day2 + 200, .registered = day1 + 20},
       // c registered earlier: it lists day 2 but adds to no cohort; d has flag 1
       {.player = c, .money = 9, .created = day2 + 300, .registered = day1 - kDay},
       {.player = d, .money = 8, .created = day2 + 400, .registered = day2 + 5, .flag = 1}});

  forms::OrderSevenStatisticsListReq req;
  req.CreatedAt = Millis(day1, day2 + kDay - 1);
  ASSERT_FALSE(req.Check());
  auto page = Answer(Order.SevenStatisticsList(req)).at("data");
  EXPECT_EQ(page.at("pageCount").as_int64(), 1);
  // Day 2 is listed because b and c paid on it, but stays at 0: a row's figures belong to the
  // players registered on that day, and the only one, d, paid with flag 1.
  ASSERT_EQ(page.at("list").as_array().size(), 2u);
  EXPECT_EQ(json::Serialize(page.at("list").at(0)),
            R"({"date":"2024-03-02","c1":0,"m1":0,"c2":0,"m2":0,"c3":0,"m3":0,"c4":0,"m4":0,"c5":0,"m5":0,)"
            R"("c6":0,"m6":0,"c7":0,"m7":0,"u7":0,"c30":0,"m30":0})");
  EXPECT_EQ(json::Serialize(page.at("list").at(1)),
            R"({"date":"2024-03-01","c1":1,"m1":3.3,"c2":1,"m2":0.7,"c3":0,"m3":0,"c4":1,"m4":3,"c5":0,"m5":0,)"
            R"("c6":0,"m6":0,"c7":0,"m7":0,"u7":2,"c30":2,"m30":11})");

  // On platform 2 only b's 0.7 remains, while both days still are listed, which is why index 1 is
  // still day 1.
  req.Platform = 2;  // changes the cohort figures, not the days
  auto ios = Answer(Order.SevenStatisticsList(req)).at("data").at("list").at(1);
  EXPECT_EQ(ios.at("c1").as_int64(), 0);
  EXPECT_EQ(ios.at("c2").as_int64(), 1);
  EXPECT_EQ(json::Serialize(ios.at("m30")), "0.7");

  req.Platform = 0;
  req.IsExport = 1;
  auto book = Book(Order.SevenStatisticsList(req));
  EXPECT_EQ(book.Text("Sheet1", "A1"), "日期");
  EXPECT_EQ(book.Text("Sheet1", "R1"), "30日内金额（元）");
  // Days run newest first, so day 1 is in row 3. Its C is m1 and its P is u7, the two players who
  // paid within seven days.
  EXPECT_EQ(book.Text("Sheet1", "A3"), "2024-03-01");
  EXPECT_EQ(book.cells["Sheet1"]["C3"], boost::json::value(3.3));
  EXPECT_EQ(book.Text("Sheet1", "P3"), "2");

  forms::OrderSevenStatisticsListReq later;
  later.CreatedAt = Millis(kDay0 + 60 * kDay, kDay0 + 61 * kDay);
  later.IsExport = 1;
  ASSERT_FALSE(later.Check());
  // Unlike the order export, this one writes its header even without rows.
  auto header_only = Book(Order.SevenStatisticsList(later));
  EXPECT_EQ(header_only.Text("Sheet1", "A1"), "日期");
  EXPECT_EQ(header_only.Text("Sheet1", "A2"), "");
}

TEST(TimeAgo, TextsAndTags) {
  constexpr std::int64_t now = 1'800'000'000;
  struct Case {
    std::int64_t ago;
    const char* text;
    const char* tag;
  };
  // A unit is left only once its limit is passed: 60 is still seconds, 61 is 61 / 60 = 1 minute,
  // 86400 is still 24 hours. Within the days the tag changes at exactly 7. The value now means a
  // moment of 0, which gives 1800000000 / 31536000 = 57 years. A moment in the future reads as
  // just now.
  const Case cases[] = {
      {1, "刚刚", "success"},         {2, "2秒前", "success"},         {60, "60秒前", "success"},
      {61, "1分钟前", "success"},     {3600, "60分钟前", "success"},   {86400, "24小时前", "success"},
      {86401, "1天前", "info"},       {7 * 86400, "7天前", "warning"}, {6 * 86400 + 1, "6天前", "info"},
      {31536000, "365天前", "warning"}, {now, "57年前", "error"},        {-50, "刚刚", "success"},
  };
  for (const Case& c : cases) {
    TimeAgoText got = TimeAgo(now - c.ago, now);
    EXPECT_EQ(got.text, c.text) << c.ago;
    EXPECT_EQ(got.tag, c.tag) << c.ago;
  }
}

TEST_F(OrderReports, RankingOfPayersWithTheirGameSideDetails) {
  std::int64_t a = NewPlayerId(), b = NewPlayerId(), c = NewPlayerId();
  std::int64_t now = kDay0 + 10 * kDay;
  AddPlayer(1, a, 1, 1, "rich");
  Sql(1, fmt::format("UPDATE player_attr SET lastlogintick = {}, level = 33 WHERE playerid = {}", now - 2 * kDay, a));
  Sql(1, fmt::format("INSERT INTO player_material (playerid, diamond, passRoom) VALUES ({}, 77, "
                     "'[{{\"id\":3}},{{\"id\":105}},{{\"id\":12,\"pass\":true}}]')", a));
  AddPlayer(2, b, 2, 2, "poor");
  Sql(2, fmt::format("INSERT INTO player_material (playerid, diamond, passRoom) VALUES ({}, 5, '')", b));
  // Player a's total is 0.1 + 0.2, given as exactly 0.3; adding doubles would give
  // 0.30000000000000004. The order of 100 has status 3 and stays out of the total but does set the
  // last recharge.
  Add({{.player = a, .money = 0.1, .created = kDay0},
       {.player = a, .money = 0.2, .created = kDay0 + 1},
       {.player = a, .money = 0, .created = kDay0 + 2},
       {.player = a, .money = 100, .status = 3, .created = now - 30},  // the newest order, any status
       {.player = b, .money = 0.25, .created = kDay0 + 3},
       {.player = c, .money = 0.01, .created = kDay0 + 4}});  // in no game database

  // A service of its own with a fixed clock, so that texts like 2天前 and 30秒前 can be expected word
  // for word.
  sOrder order([&] { return std::chrono::system_clock::time_point(std::chrono::seconds(now)); });
  forms::RechargeRankingReq req;
  // Page 2 is asked for, but the answer is page 1 with a size of 100.
  req.Page = 2;
  ASSERT_FALSE(req.Check());
  auto data = Json(order.RechargeRanking(req)).at("data");
  EXPECT_EQ(data.at("page").as_int64(), 1);
  EXPECT_EQ(data.at("pageSize").as_int64(), 100);
  EXPECT_EQ(data.at("pageCount").as_int64(), 1);
  auto& list = data.at("list").as_array();
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(json::Serialize(list[0]),
            fmt::format(R"({{"ranking":1,"total":0.3,"player_id":{},"nickName":"rich","platform":1,)"
                        R"("lastLogin":"2天前","lastLoginValue":{},"lastLoginTag":"info",)"
                        R"("lastRecharge":"30秒前","lastRechargeValue":{},"lastRechargeTag":"success",)"
                        R"("diamond":77,"level":33,"maxPass":"","maxPassValue":0}})",
                        a, now - 2 * kDay, now - 30));
  EXPECT_EQ(list[1].at("player_id").as_int64(), b);
  EXPECT_EQ(list[1].at("diamond").as_int64(), 0);  // an empty passRoom fails the material step
  // This test sets no login time for b, and its tag is error; c, whose server is unknown, gets an
  // empty tag instead. c's last recharge is 10 days less 4 seconds before now, so 9 full days and
  // a warning.
  EXPECT_EQ(list[1].at("lastLoginTag").as_string(), "error");
  EXPECT_EQ(list[2].at("nickName").as_string(), "");
  EXPECT_EQ(list[2].at("lastLoginTag").as_string(), "");  // the login step failed: no server
  EXPECT_EQ(list[2].at("lastRechargeTag").as_string(), "warning");

  // All orders here are on platform 1, so this leaves nobody, and the list is null.
  req.Platform = 2;
  ASSERT_FALSE(req.Check());
  auto nobody = Json(order.RechargeRanking(req)).at("data");
  EXPECT_TRUE(nobody.at("list").is_null());
  EXPECT_EQ(nobody.at("pageCount").as_int64(), 0);

  // A game-side table that can't be read fails the page: its players are not shown as players
  // the game has no row of (player c, in no game database, still is).
  req.Platform = 0;
  ASSERT_FALSE(req.Check());
  for (const char* table : {"player_material", "player_attr"}) {
    // Player b's server is 2, so either table missing there breaks b's details. The table is
    // renamed back before the checks, for the next round and for the complete list after the loop.
    Sql(2, fmt::format("RENAME TABLE {0} TO {0}_away", table));
    auto away = Json(order.RechargeRanking(req));
    Sql(2, fmt::format("RENAME TABLE {0}_away TO {0}", table));
    EXPECT_EQ(away.at("code").as_int64(), 40001) << table;
    EXPECT_EQ(away.at("msg").as_string(), "查询出错 lists") << table;
    EXPECT_NE(away.at("error").as_string().find(table), std::string::npos) << away;
  }
  EXPECT_EQ(Json(order.RechargeRanking(req)).at("data").at("list").as_array().size(), 3u);

  Exec("DROP TABLE orders");
  auto failed = Json(order.RechargeRanking(req));
  EXPECT_EQ(failed.at("code").as_int64(), 40001);
  EXPECT_EQ(failed.at("msg").as_string(), "查询出错 count");
}

// The details come from the database of the player's server, which need not be the database
// that holds the player first; the first database's row gives the nickname and the server.
// The ranking is one walk over every paid order: ids of any sign, the best hundred of all of them,
// ties at the hundredth place by player id, and every payer counted once.
TEST_F(OrderReports, RankingKeepsTheBestHundredOfPlayersOfAnyId) {
  std::vector<model::Order> rows;
  std::vector<std::pair<std::int64_t, std::int64_t>> want;  // -total, player
  for (int i = 0; i < 150; ++i) {
    // The ids run from -4000000000000 in steps of 53000000000 and turn positive at i = 76. Each
    // total from 1 to 50 belongs to three players, so 99 places go to the totals 50 down to 18,
    // and the hundredth to one of the three with 17: the smallest id, i = 16.
    std::int64_t player = -4'000'000'000'000 + i * 53'000'000'000LL;
    std::int64_t total = i % 50 + 1;
    rows.push_back(Make({.player = player, .money = static_cast<double>(total)}));
    want.emplace_back(-total, player);
  }
  // With 5000 this player would lead the ranking if its order counted.
  rows.push_back(Make({.player = 9'000'000'000'000'000, .money = 5000, .status = 2}));  // not paid
  ASSERT_TRUE(query::Use(config::DB()).Order().CreateInBatches(rows, 500));
  // Pairs sort by their first member, then the second, so the negated total puts the largest first
  // and equal totals fall in order of rising id.
  std::ranges::sort(want);

  forms::RechargeRankingReq req;
  ASSERT_FALSE(req.Check());
  auto data = Json(Order.RechargeRanking(req)).at("data");
  EXPECT_EQ(data.at("pageCount").as_int64(), 2);
  auto& list = data.at("list").as_array();
  ASSERT_EQ(list.size(), 100u);
  for (std::size_t i = 0; i < list.size(); ++i) {
    EXPECT_EQ(list[i].at("player_id").as_int64(), want[i].second) << i;
    EXPECT_EQ(list[i].at("total").to_number<double>(), static_cast<double>(-want[i].first)) << i;
    EXPECT_EQ(list[i].at("ranking").as_int64(), static_cast<std::int64_t>(i) + 1);
  }
}

TEST_F(OrderReports, RankingReadsEachPlayersOwnServer) {
  std::int64_t moved = NewPlayerId(), twice = NewPlayerId();
  std::int64_t now = kDay0 + 10 * kDay;
  // The row in the first database names server 2, so level, login and diamonds come from there: 9,
  // two minutes ago and 40. For twice the first row names server 1, so its level is 4 and the row
  // named two is not shown.
  AddPlayer(1, moved, 1, 2, "moved");
  Sql(2, fmt::format("INSERT INTO player_attr (playerid, accId, line, nickName, level, lastlogintick) "
                     "VALUES ({}, 1, 2, 'moved', 9, {})", moved, now - 120));
  Sql(2, fmt::format("INSERT INTO player_material (playerid, diamond, passRoom) VALUES ({0}, 40, '[]'), ({0}, 41, '[]')",
                     moved));
  AddPlayer(1, twice, 2, 1, "one");
  AddPlayer(2, twice, 2, 2, "two");
  Sql(1, fmt::format("UPDATE player_attr SET level = 4 WHERE playerid = {}", twice));
  Add({{.player = moved, .money = 2, .created = kDay0}, {.player = twice, .money = 1, .created = kDay0 + 1}});

  sOrder order([&] { return std::chrono::system_clock::time_point(std::chrono::seconds(now)); });
  forms::RechargeRankingReq req;
  ASSERT_FALSE(req.Check());
  auto list = Json(order.RechargeRanking(req)).at("data").at("list").as_array();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].at("nickName").as_string(), "moved");
  EXPECT_EQ(list[0].at("level").as_int64(), 9);
  EXPECT_EQ(list[0].at("lastLogin").as_string(), "2分钟前");
  EXPECT_EQ(list[0].at("diamond").as_int64(), 40);  // the first material row
  EXPECT_EQ(list[1].at("nickName").as_string(), "one");
  EXPECT_EQ(list[1].at("level").as_int64(), 4);
  EXPECT_EQ(list[1].at("diamond").as_int64(), 0);  // no material row: no failure, 0
}

TEST_F(OrderReports, DailyTakingsSubtractExactly) {
  std::int64_t a = NewPlayerId(), b = NewPlayerId(), c = NewPlayerId(), old = NewPlayerId();
  std::int64_t day1 = kDay0, day2 = kDay0 + kDay;
  // Day 1 adds up to 0.1 + 0.2 + 0.3 = 0.6, of which 0.2 is on platform 2. The 0.4 left over has
  // to be exact, where doubles would give 0.39999999999999997. The orders of status 3 and flag 1
  // stay out. New payers are a and b, who registered that day: 0.3 / 2 = 0.15.
  Add({{.player = a, .money = 0.10, .created = day1 + 43200, .registered = day1 + 5, .channel = "5"},
       {.player = b, .money = 0.20, .created = day1 + 100, .registered = day1 + 5, .platform = 2},
       {.player = old, .money = 0.30, .created = day1 + 200, .registered = day1 - kDay},
       {.player = a, .money = 3, .status = 3, .created = day1 + 300},
       {.player = a, .money = 4, .created = day1 + 400, .flag = 1},
       {.player = a, .money = 10, .created = day2 + 100, .registered = day1},
       {.player = b, .money = 5, .created = day2 + 200, .registered = day1},
       {.player = c, .money = 5, .created = day2 + 300, .registered = day1}});

  forms::OrderDailyStatisticsListReq req;
  req.CreatedAt = Millis(day1 + 43200, day2 + 43200);  // from noon: day 1 is still counted whole
  ASSERT_FALSE(req.Check());
  auto data = Answer(Order.DailyStatisticsList(req)).at("data");
  ASSERT_EQ(data.at("list").as_array().size(), 2u);
  EXPECT_EQ(json::Serialize(data.at("list").at(1)),
            R"({"date":"2024-03-01","totalRecharge":0.6,"iosRecharge":0.2,"androidRecharge":0.4,"players":3,)"
            R"("arpu":"0.2","newPlayers":2,"newTotalRecharge":0.3,"newArpu":"0.15"})");
  // 20 over 3 players is rounded to 6.67. Nobody paying on day 2 registered on it, so there is no
  // new ARPU and its text is empty, not 0.
  EXPECT_EQ(json::Serialize(data.at("list").at(0)),
            R"({"date":"2024-03-02","totalRecharge":20,"iosRecharge":0,"androidRecharge":20,"players":3,)"
            R"("arpu":"6.67","newPlayers":0,"newTotalRecharge":0,"newArpu":""})");

  req.ChannelId = "5";  // new payers by the order's own channel; days and totals by player_channel
  Exec(fmt::format("INSERT INTO player_channel (playerid, channel_id) VALUES ({}, '5'), ({}, '5')", a, old));
  // Players a and old are in channel 5, so the total is 0.1 + 0.3. Of the new payers just a's
  // order carries channel 5, which leaves one with 0.1.
  auto channel = Answer(Order.DailyStatisticsList(req)).at("data").at("list").at(1);
  EXPECT_EQ(json::Serialize(channel.at("totalRecharge")), "0.4");
  EXPECT_EQ(json::Serialize(channel.at("androidRecharge")), "0.4");
  EXPECT_EQ(channel.at("newPlayers").as_int64(), 1);
  EXPECT_EQ(json::Serialize(channel.at("newTotalRecharge")), "0.1");

  req.ChannelId.clear();
  req.IsExport = 1;
  auto book = Book(Order.DailyStatisticsList(req));
  EXPECT_EQ(book.Text("Sheet1", "I1"), "日新增ARPU");
  // The sheet puts the Android amount in C, while the JSON has iOS before Android. Row 3 is day 1.
  EXPECT_EQ(book.cells["Sheet1"]["C3"], boost::json::value(0.4));
  EXPECT_EQ(book.Text("Sheet1", "F2"), "6.67");
  EXPECT_EQ(book.Text("Sheet1", "E2"), "3");

  // Every flag: a day paid under two flags is still one day.
  req.IsExport = 0;
  req.Flag = -1;
  auto every = Answer(Order.DailyStatisticsList(req)).at("data");
  ASSERT_EQ(every.at("list").as_array().size(), 2u);
  EXPECT_EQ(every.at("pageCount").as_int64(), 1);
  // The order of 4 with flag 1 now joins day 1: 0.6 + 4 = 4.6.
  EXPECT_EQ(json::Serialize(every.at("list").at(1).at("totalRecharge")), "4.6");
}

TEST_F(OrderReports, OnePlayersPaymentFigures) {
  std::int64_t p = NewPlayerId(), both = NewPlayerId();
  AddPlayer(2, p, 1, 2);
  AddPlayer(1, both, 1, 1);
  // Only the two orders of status 1 make up the 0.3. The count of 3 below comes from the completed
  // trades in the player's game database, not from these rows.
  Add({{.player = p, .money = 0.1}, {.player = p, .money = 0.2}, {.player = p, .money = 9, .status = 2}});
  // Consumption adds the negative changes alone: 50 coins, with the 200 received left out, and 7 +
  // 3 = 10 diamonds.
  Exec(fmt::format("INSERT INTO changed_logs (user_id, source, coin, diamond, coin_sum, diamond_sum, time) VALUES "
                   "({0}, 1, -50, 0, 0, 0, 0), ({0}, 1, 200, -7, 0, 0, 0), ({0}, 1, 0, -3, 0, 0, 0)", p));
  // iOS: the first row (state 1) has no completed trade yet still gives the first time.
  Sql(2, fmt::format("INSERT INTO wxpay_iosorder (playerId, goodsID, tradeState, state, create_time) VALUES "
                     "({0}, 1, 'NOTPAY', 1, '2024-03-01 10:00:00'), ({0}, 12, 'SUCESS', 1, '2024-03-02 10:00:00'), "
                     "({0}, 1, 'SUCESS', 1, '2024-03-03 10:00:00'), ({0}, 2, 'SUCESS', 1, '2024-03-04 10:00:00'), "
                     "({0}, 7, 'SUCESS', 0, '2024-03-05 10:00:00')", p));
  // The last payment is that of 2024-03-04, as the row of the day after has state 0.
  auto data = Json(Order.UserStatistics(p)).at("data");
  EXPECT_EQ(json::Serialize(data),
            fmt::format(R"({{"playerid":{},"orderPlatform":2,"rechargeCount":3,"rechargeAmount":0.3,)"
                        R"("rechargeDiamondCount":1,"consumptionCoinCount":50,"consumptionDiamondCount":10,)"
                        R"("firstChargeAt":{},"lastChargeAt":{}}})",
                        p, kDay0 + 36000, kDay0 + 3 * kDay + 36000));

  // Completed payments on both platforms: Android only.
  Sql(1, fmt::format("INSERT INTO wxpay_order (playerid, goodsId, state, create_time) VALUES "
                     "({0}, 8, 1, '2024-03-01 00:00:10'), ({0}, 1, 2, '2024-03-01 00:00:20')", both));
  // This iOS row counts as completed too, yet neither it nor the Android row of state 2 is added,
  // so the count is 1. The amount is 0 as the backend has no orders for this player.
  Sql(1, fmt::format("INSERT INTO wxpay_iosorder (playerId, goodsID, tradeState, state) VALUES ({}, 8, 'SUCESS', 1)", both));
  auto android = Json(Order.UserStatistics(both)).at("data");
  EXPECT_EQ(android.at("orderPlatform").as_int64(), 1);
  EXPECT_EQ(android.at("rechargeCount").as_int64(), 1);
  EXPECT_EQ(android.at("rechargeDiamondCount").as_int64(), 1);
  EXPECT_EQ(android.at("firstChargeAt").as_int64(), kDay0 + 10);
  EXPECT_EQ(android.at("lastChargeAt").as_int64(), kDay0 + 10);
  EXPECT_EQ(android.at("rechargeAmount").as_int64(), 0);

  auto missing = Json(Order.UserStatistics(NewPlayerId()));
  EXPECT_EQ(missing.at("code").as_int64(), 40001);
  EXPECT_EQ(missing.at("msg").as_string(), "GetDBByUserId err");
  EXPECT_EQ(missing.at("error").as_string(), "用户不存在");
  std::int64_t elsewhere = NewPlayerId();
  // The player exists, but without a database for its server the answer carries the same message
  // as for an unknown one.
  AddPlayer(1, elsewhere, 1, 7);  // server 7 has no game database
  EXPECT_EQ(Json(Order.UserStatistics(elsewhere)).at("msg").as_string(), "GetDBByUserId err");
}

}  // namespace
}  // namespace plindor::service
