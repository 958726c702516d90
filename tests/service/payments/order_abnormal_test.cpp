/*
 * Checks the abnormal orders of a game server, their reissue and their paged or exported list,
 * against real game databases and a local Redis. A reissue first moves the order's row to state 8,
 * unless it is paid or delivered, and then writes its number and creation time to the player's
 * hash in Redis, where the tests read it back. The list joins the order rows with the players'
 * nicknames and the goods table held in memory. The fixture gives only server 1 a Redis client and
 * resets the installed clients after each test.
 */
#include "plindor/service/payments/order.hpp"

#include "plindor/config/db.hpp"
#include "plindor/config/redis.hpp"
#include "plindor/gmdata/gmdata.hpp"
#include "plindor/platform/redis/client.hpp"
#include "plindor/schema/model/wxpay_order.hpp"
#include "plindor/schema/query/query.hpp"
#include "tests/support/game_databases.hpp"
#include "tests/support/xlsx_reader.hpp"

#include <boost/json/parse.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <future>
#include <thread>

namespace plindor::service {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::system_clock;

class AbnormalOrders : public testsupport::GameDatabases {
 protected:
  void SetUp() override {
    GameDatabases::SetUp();
    config::RedisClients clients;
    clients.games[1] = redis_;
    config::InstallRedis(clients);
  }
  void TearDown() override {
    // Only the hashes that Waiting has looked at are known here, so a test that queues an order
    // has to read it through Waiting for the key to be removed.
    for (const auto& key : keys_) redis_->Do({"DEL", key});
    config::InstallRedis({});
    GameDatabases::TearDown();
  }

  // The creation time is cut to whole seconds, so the stored value, the seconds written to Redis
  // and the list's second-based range can be compared exactly. The returned row carries the id
  // that Create filled in.
  model::WxpayOrder Add(int server, std::int64_t player, const std::string& number, std::int32_t state,
                        Clock::time_point created, std::int32_t goods = 7, std::int32_t platform = 1) {
    model::WxpayOrder o;
    o.Playerid = player;
    o.Platform = platform;
    o.GoodsID = goods;
    o.OrderID = number;
    o.State = state;
    o.CreateTime = orm::Time(std::chrono::floor<std::chrono::seconds>(created));
    o.Method = 2;
    o.Price = 600;
    EXPECT_TRUE(query::Use(config::GDB(server)).WxpayOrder().Create(o));
    return o;
  }
  std::int32_t StateOf(int server, const std::string& number) {
    auto t = query::Use(config::GDB(server)).WxpayOrder();
    auto r = t.Where(t.OrderID.Eq(number)).First();
    return r ? r->State : -1;
  }
  // Reads the field named by the order number from the player's hash and notes the hash's key for
  // TearDown. A nil reply and a failed command both give the placeholder text.
  std::string Waiting(std::int64_t player, const std::string& number) {
    keys_.push_back("mdsWaitPayment:" + std::to_string(player));
    auto r = redis_->Do({"HGET", keys_.back(), number});
    return r && !r->IsNil() ? r->str : "<none>";
  }
  static boost::json::value Json(const utility::Response& r) { return boost::json::parse(utility::ToJson(r)); }
  static boost::json::value Page(const ListOrExport& a) {
    EXPECT_TRUE(std::holds_alternative<utility::Response>(a));
    return std::holds_alternative<utility::Response>(a) ? Json(std::get<utility::Response>(a)) : nullptr;
  }

  config::RedisPtr redis_ =
      std::make_shared<redis::Client>(redis::Options{.addr = "127.0.0.1:" + std::to_string(testsupport::kRedisPort)});
  std::vector<std::string> keys_;
};

TEST_F(AbnormalOrders, ReissueMarksTheOrderAndQueuesIt) {
  std::int64_t player = NewPlayerId();
  std::string tag = testsupport::UniqueName("o");
  auto created = Clock::now() - 2h;
  auto a1 = Add(1, player, tag + "A1", 2, created);
  // A second row with the same order number, in state 0: the reissue of that number still ends in
  // one queued field, with the creation time the two rows share.
  Add(1, player, tag + "A1", 0, created);
  Add(1, player, tag + "P", 1, created);
  Add(1, player, tag + "D", 3, created);
  Add(2, player, tag + "B", 4, created);

  EXPECT_EQ(Json(Order.AbnormalReissue(tag + "A1", 1)).at("code").as_int64(), 0);
  EXPECT_EQ(StateOf(1, tag + "A1"), 8);
  EXPECT_EQ(Waiting(player, tag + "A1"), std::to_string(a1.CreateTime.UnixMicro() / 1000000));
  // Again: state 8 is still abnormal, the same field is written again.
  EXPECT_EQ(Json(Order.AbnormalReissue(tag + "A1", 1)).at("code").as_int64(), 0);

  for (const char* paid : {"P", "D"}) {  // paid and delivered orders are never handed back
    // The answer is 0 for these as well, so success alone does not show that an order was queued.
    EXPECT_EQ(Json(Order.AbnormalReissue(tag + paid, 1)).at("code").as_int64(), 0) << paid;
    EXPECT_EQ(Waiting(player, tag + paid), "<none>") << paid;
  }
  EXPECT_EQ(StateOf(1, tag + "D"), 3);

  auto none = Json(Order.AbnormalReissue(tag + "B", 2));  // server 2 has no Redis
  EXPECT_EQ(none.at("code").as_int64(), 40001);
  EXPECT_EQ(none.at("msg").as_string(), "redis不存在");
  // The row is marked before the Redis client is looked up, so the state is 8 although the answer
  // is an error.
  EXPECT_EQ(StateOf(2, tag + "B"), 8);

  auto missing = Json(Order.AbnormalReissue(tag + "Z", 1));
  EXPECT_EQ(missing.at("code").as_int64(), 40001);
  EXPECT_EQ(missing.at("msg").as_string(), "查询出错 order");
  EXPECT_EQ(Json(Order.AbnormalReissue(tag + "A1", 9)).at("msg").as_string(), "查询出错 order");
}

// The game delivers the order while the reissue waits on the delivery's row lock: the reissue
// then finds the order paid, leaves it and does not queue it again.
TEST_F(AbnormalOrders, AReissueRacingADeliveryDoesNotQueueItAgain) {
  std::int64_t player = NewPlayerId();
  std::string number = testsupport::UniqueName("o");
  Add(1, player, number, 2, Clock::now() - 1h);
  orm::DB game(config::GDB(1));
  // updated tells the test that the delivery's update has run and its transaction holds the row
  // lock; commit lets that transaction end.
  std::promise<void> updated, commit;
  std::thread delivery([&, go = commit.get_future()] {
    auto r = game.Transaction([&](orm::DB tx) -> Result<void> {
      auto t = query::Query(tx).WxpayOrder();
      if (auto u = t.Where(t.OrderID.Eq(number)).Update(t.State, orm::Value(1)); !u) return std::unexpected(u.error());
      updated.set_value();
      go.wait();
      return {};
    });
    EXPECT_TRUE(r) << r.error().message;
  });
  updated.get_future().wait();
  // Started only now, with the lock held; any earlier the reissue could reach the row first and
  // mark it 8.
  auto reissue = std::async(std::launch::async, [&] { return Json(Order.AbnormalReissue(number, 1)); });

  // The reissue's update is running while the delivery holds the row: it waits on it.
  auto updating = [&] {
    std::vector<std::int64_t> n;
    // The delivery's own update has finished and its connection idles in the transaction, and this
    // query's text starts with SELECT, so a count of 1 is the reissue alone. A failed query gives
    // -1, and the loop tries again.
    auto r = game.Raw("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE DB = DATABASE() "
                      "AND INFO LIKE 'UPDATE `wxpay_order`%'")
                 .Scan(n);
    return r && !n.empty() ? n.front() : -1;
  };
  bool waited = false;
  std::int64_t last = 0;
  for (auto until = std::chrono::steady_clock::now() + 30s; !waited && std::chrono::steady_clock::now() < until;) {
    last = updating();
    waited = last == 1;
    if (!waited) std::this_thread::sleep_for(10ms);
  }
  // The delivery is released and joined before waited is checked: an ASSERT that returned earlier
  // would destroy a joinable std::thread, which ends the process, and the reissue's future would
  // still be waiting on the lock.
  commit.set_value();
  delivery.join();
  auto answer = reissue.get();
  ASSERT_TRUE(waited) << "the reissue never waited on the delivery: " << last;
  EXPECT_EQ(answer.at("code").as_int64(), 0) << answer;
  EXPECT_EQ(StateOf(1, number), 1);
  EXPECT_EQ(Waiting(player, number), "<none>");
}

TEST_F(AbnormalOrders, AFailedRedisWriteIsAnswered) {
  // Here server 1 has a client, but one pointed at port 1, where nothing is expected to listen.
  // Without retries and with limits of 200 ms the write fails quickly, and the answer names the
  // write, not a missing client.
  config::RedisClients dead;
  dead.games[1] = std::make_shared<redis::Client>(
      redis::Options{.addr = "127.0.0.1:1", .connect_timeout = 200ms, .command_timeout = 200ms, .max_retries = 0});
  config::InstallRedis(dead);
  std::string number = testsupport::UniqueName("o");
  Add(1, NewPlayerId(), number, 2, Clock::now());
  auto a = Json(Order.AbnormalReissue(number, 1));
  EXPECT_EQ(a.at("code").as_int64(), 40001);
  EXPECT_EQ(a.at("msg").as_string(), "写入出错 mdsWaitPayment");
}

TEST_F(AbnormalOrders, ListWindowFiltersAndDerivedFields) {
  std::int64_t player = NewPlayerId();
  AddPlayer(1, player, 1, 1, "nick-1");
  auto now = Clock::now();
  // Ages decide the window: 1, 2 and 24 hours are inside the default one, 120 hours is not. PAID
  // has state 3 and is left out for its state, so R8, OTHER and X123Y remain.
  Add(1, player, "X123Y", 2, now - 24h, 7, 1);
  Add(1, player, "R8", 8, now - 1h, 9, 2);
  Add(1, player, "OLD", 2, now - 120h);
  Add(1, player, "PAID", 3, now - 1h);
  Add(1, NewPlayerId(), "OTHER", 0, now - 2h);

  forms::AbnormalOrderListReq req;
  req.ServerId = 1;
  ASSERT_FALSE(req.Check());
  auto page = Page(Order.AbnormalList(req)).at("data");
  EXPECT_EQ(page.at("pageCount").as_int64(), 1);
  auto& list = page.at("list").as_array();
  ASSERT_EQ(list.size(), 3u);  // newest first; outside the window and paid ones left out
  EXPECT_EQ(list[0].at("orderId").as_string(), "R8");
  EXPECT_EQ(list[0].at("nickName").as_string(), "nick-1");
  EXPECT_EQ(list[0].at("goodsName").as_string(), "9");
  EXPECT_EQ(list[0].at("money").as_int64(), 0);
  EXPECT_EQ(list[0].at("serverId").as_int64(), 1);
  EXPECT_EQ(list[0].at("price").as_int64(), 600);
  EXPECT_EQ(list[1].at("orderId").as_string(), "OTHER");
  EXPECT_EQ(list[1].at("nickName").as_string(), "");

  // The design folder's shop goods give the price and the name as the file holds it, an empty one
  // too; a goods the file lacks is named by its id.
  gmdata::AllShopGoods = std::map<std::string, gmdata::ShopGoods>{
      {"9", {.Id = 9, .Costs = {{1002, 60}, {1001, 5}}}}, {"7", {.Id = 7, .Name = "月卡"}}};
  // Goods 9 has an empty name and costs of 60 and 5: the money is the first amount, 60, not the
  // sum. Goods 7 has a name and no costs, so its money is 0.
  auto priced = Page(Order.AbnormalList(req)).at("data").at("list");
  EXPECT_EQ(priced.at(0).at("goodsName").as_string(), "");
  EXPECT_EQ(priced.at(0).at("money").as_int64(), 60);
  EXPECT_EQ(priced.at(2).at("goodsName").as_string(), "月卡");
  EXPECT_EQ(priced.at(2).at("money").as_int64(), 0);
  gmdata::AllShopGoods = std::map<std::string, gmdata::ShopGoods>{{"9", {.Id = 9, .Name = "礼包"}}};
  auto lacking = Page(Order.AbnormalList(req)).at("data").at("list");
  // The goods table is global; it is emptied before the checks so that it does not reach other
  // tests, such as the export's, which expects goods 7 to be unknown.
  gmdata::AllShopGoods.reset();
  EXPECT_EQ(lacking.at(0).at("goodsName").as_string(), "礼包");
  EXPECT_EQ(lacking.at(2).at("goodsName").as_string(), "7");
  EXPECT_EQ(lacking.at(2).at("money").as_int64(), 0);

  req.OrderId = "123";
  EXPECT_EQ(Page(Order.AbnormalList(req)).at("data").at("list").as_array().size(), 1u);
  req.OrderId.clear();
  req.PlayerId = player;
  req.GoodsId = 9;
  EXPECT_EQ(Page(Order.AbnormalList(req)).at("data").at("list").at(0).at("orderId").as_string(), "R8");

  forms::AbnormalOrderListReq old;
  old.ServerId = 1;
  // Whole seconds in milliseconds, cut the way Add cuts them. From and to are equal, so the row is
  // found only if both ends of the range are inclusive.
  auto old_ms = std::chrono::duration_cast<std::chrono::seconds>((now - 120h).time_since_epoch()).count() * 1000;
  old.CreatedAt = std::vector<std::int64_t>{old_ms, old_ms};
  ASSERT_FALSE(old.Check());
  auto only = Page(Order.AbnormalList(old)).at("data").at("list");
  ASSERT_EQ(only.as_array().size(), 1u);
  EXPECT_EQ(only.at(0).at("orderId").as_string(), "OLD");

  // Nothing matches: the empty page, even for an export.
  forms::AbnormalOrderListReq nothing;
  nothing.ServerId = 1;
  nothing.CreatedAt = std::vector<std::int64_t>{1000, 2000};
  nothing.IsExport = 1;
  ASSERT_FALSE(nothing.Check());
  auto empty = Page(Order.AbnormalList(nothing)).at("data");
  EXPECT_EQ(empty.at("pageCount").as_int64(), 0);
  EXPECT_TRUE(empty.at("list").is_null());
}

// The page and the export answer a failed read of their players as the error, not as players
// without a nickname; a player the game database does not hold still shows without one.
TEST_F(AbnormalOrders, AFailedPlayerReadIsTheListsError) {
  Add(1, NewPlayerId(), "UNREAD", 2, Clock::now() - 1h);
  for (int exporting : {0, 1}) {
    SCOPED_TRACE(exporting);
    forms::AbnormalOrderListReq req;
    req.ServerId = 1;
    req.IsExport = exporting;
    ASSERT_FALSE(req.Check());
    // With the table renamed the nickname read fails. It gets its name back before the checks, so
    // the next round and the last request can read it.
    Sql(1, "RENAME TABLE player_attr TO player_attr_away");
    auto failed = Page(Order.AbnormalList(req));
    Sql(1, "RENAME TABLE player_attr_away TO player_attr");
    EXPECT_EQ(failed.at("code").as_int64(), 40001) << failed;
    EXPECT_EQ(failed.at("msg").as_string(), "查询出错 user") << failed;
    EXPECT_NE(failed.at("error").as_string().find("player_attr"), std::string::npos) << failed;
  }
  forms::AbnormalOrderListReq req;
  req.ServerId = 1;
  ASSERT_FALSE(req.Check());
  EXPECT_EQ(Page(Order.AbnormalList(req)).at("data").at("list").at(0).at("nickName").as_string(), "");
}

TEST_F(AbnormalOrders, OrdersOfOneSecondShowOnceAcrossPages) {
  auto at = Clock::now() - 1h;
  std::int64_t player = NewPlayerId();
  std::vector<std::int64_t> want;
  for (int i = 0; i < 30; ++i) want.push_back(Add(1, player, "T" + std::to_string(i), 2, at).ID);
  std::ranges::sort(want, std::greater<>());
  std::vector<std::int64_t> got;
  // Five pages of 7 have room for 35: four full ones and a last of 2. Comparing the whole sequence
  // catches a row shown twice, left out or out of order.
  for (std::int64_t page = 1; page <= 5; ++page) {
    forms::AbnormalOrderListReq req;
    req.ServerId = 1;
    req.PlayerId = player;
    req.Page = page;
    req.PerPage = 7;
    ASSERT_FALSE(req.Check());
    auto page_rows = Page(Order.AbnormalList(req)).at("data").at("list");
    for (const auto& row : page_rows.as_array()) got.push_back(row.at("id").as_int64());
  }
  EXPECT_EQ(got, want);
}

TEST_F(AbnormalOrders, PagesAndTheExportHoldingEveryRow) {
  auto now = Clock::now();
  std::int64_t player = NewPlayerId();
  AddPlayer(2, player, 1, 1, "nick-2");
  // Row i is i minutes old, so N0 comes first. It alone has state 8; even rows are on platform 2,
  // shown as 苹果 in B2, odd ones on platform 1, shown as 安卓 in B3.
  for (int i = 0; i < 21; ++i) Add(2, player, "N" + std::to_string(i), i == 0 ? 8 : 2, now - std::chrono::minutes(i), 7, i % 2 ? 1 : 2);
  forms::AbnormalOrderListReq req;
  req.ServerId = 2;
  req.PerPage = 10;
  req.Page = 3;
  auto page = Page(Order.AbnormalList(req)).at("data");
  EXPECT_EQ(page.at("pageCount").as_int64(), 3);
  EXPECT_EQ(page.at("list").as_array().size(), 1u);

  // Page 3 of size 10 stays set in the form, yet the export holds all 21 orders, in rows 2 to 22
  // below the header.
  req.IsExport = 1;
  auto answer = Order.AbnormalList(req);
  ASSERT_TRUE(std::holds_alternative<ExcelDownload>(answer));
  const auto& download = std::get<ExcelDownload>(answer);
  EXPECT_TRUE(download.file_name.starts_with("订单记录导出")) << download.file_name;
  std::string error;
  auto book = testsupport::ReadXlsxFile(download.file.path(), &error);
  ASSERT_TRUE(book) << error;
  EXPECT_EQ(book->sheets, std::vector<std::string>{"Sheet1"});
  EXPECT_EQ(book->Text("Sheet1", "A1"), "序号");
  EXPECT_EQ(book->Text("Sheet1", "H1"), "支付金额(元)");
  EXPECT_EQ(book->Text("Sheet1", "I1"), "");
  EXPECT_EQ(book->Text("Sheet1", "J1"), "支付状态");
  EXPECT_EQ(book->Text("Sheet1", "L1"), "创建时间");
  EXPECT_EQ(book->Text("Sheet1", "B2"), "苹果");
  EXPECT_EQ(book->Text("Sheet1", "D2"), "nick-2");
  EXPECT_EQ(book->Text("Sheet1", "E2"), "未关联商品信息(7)");
  EXPECT_EQ(book->Text("Sheet1", "F2"), "N0");
  // H is the money from the goods table, 0 for the unknown goods 7, not the order's price of 600.
  EXPECT_EQ(book->Text("Sheet1", "H2"), "0");
  EXPECT_EQ(book->Text("Sheet1", "J2"), "未知状态");
  EXPECT_EQ(book->Text("Sheet1", "J3"), "支付取消");
  EXPECT_EQ(book->Text("Sheet1", "B3"), "安卓");
  EXPECT_EQ(book->Text("Sheet1", "F22"), "N20");
  EXPECT_EQ(book->Text("Sheet1", "A23"), "");
  EXPECT_EQ(book->Text("Sheet1", "L2").size(), 19u);
}

}  // namespace
}  // namespace plindor::service
