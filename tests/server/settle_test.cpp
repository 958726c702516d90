// The wallet routes on the real binary: the production gate of the settlement, a balance read
// and a settlement against the loopback payment platforms, and the settlement list.
#include "tests/server/admin_backend.hpp"
#include "plindor/platform/redis/client.hpp"
#include "tests/support/pay_double.hpp"

#include <boost/json/serialize.hpp>

namespace admintest {
namespace {

// Exercises the wallet and order routes against a temporary game database with one player, and
// against a local double that answers for the payment platforms. The constructor builds the tables
// and the settings but does not start the back end, because tests choose ADMIN_MODE first and then
// call Start. Results are checked in the HTTP answers and also where they land: in the double's
// balance and in Redis.
class Settle : public AdminBackend {
 protected:
  Settle() {
    // Failures are reported with EXPECT because the ASSERT macros return from the function, which
    // a constructor does not allow.
    auto h = orm::Open(game_.dsn());
    EXPECT_TRUE(h);
    for (const std::string& ddl : schema::SchemaFor(query::kGame)) EXPECT_TRUE(orm::DB(*h).Exec(ddl));
    // The row id 5 and the player id 4242 differ, so an answer shows which of the two a route
    // uses.
    EXPECT_TRUE(orm::DB(*h).Exec("INSERT INTO player_attr (id, playerid, accId, line, nickName, openId) VALUES "
                                 "(5, 4242, 1, 1, 'p', 'open-e2e')"));
    backend.Set("MYSQL_MORVA_DSN", game_.dsn());
    // Both settings name the same database, so a read through the replica setting sees a write at
    // once.
    backend.Set("MYSQL_MORVA_SLAVE_DSN", game_.dsn());
    // All four hosts lead to the double, so that no call goes to a real platform.
    for (const char* key : {"WXPAY_API_HOST", "WXPAY_TOKEN_HOST", "DYPAY_API_HOST", "DYPAY_TOKEN_HOST"}) {
      backend.Set(key, platforms.url());
    }
    backend.Set("WXPAY_MIDASSECRET", "midas-secret");
  }
  testsupport::TempDatabase game_{"e2e_game"};
  testsupport::PayDouble platforms;
};

TEST_F(Settle, OutsideProductionTheSettlementIsRefusedBeforeReadingTheRequest) {
  backend.Set("ADMIN_MODE", "debug");
  Start();
  // The body is deliberately not JSON. If it were parsed before the mode check, the answer would
  // be about the body and not about the deployment.
  auto a = Call("POST", "/api/gm/msdSettle", {Auth(TokenOf("admin"))}, "{not json");
  EXPECT_EQ(boost::json::serialize(a), R"({"code":1,"msg":"测试服不允许操作！"})");
  EXPECT_TRUE(platforms.Seen().empty());
  // The balance routes work on every deployment.
  auto b = Call("GET", "/api/gm/balance?player_id=4242", {Auth(TokenOf("admin"))});
  ASSERT_EQ(Code(b), 0) << b;
  // Asked for player 4242, the route answers with the row id 5 as userId.
  EXPECT_EQ(b.at("data"), boost::json::parse(R"({"balance":1000,"openid":"open-e2e","userId":5})"));
  // The two balance routes take differently named parameters but must give the same answer.
  EXPECT_EQ(Call("GET", "/api/gm/msdBalance?userId=4242", {Auth(TokenOf("admin"))}), b);
}

TEST_F(Settle, ProductionSettlesRecordsAndLists) {
  backend.Set("ADMIN_MODE", "release");
  Start();
  const std::string root = TokenOf("admin");
  auto a = Call("POST", "/api/gm/msdSettle", {Auth(root)}, R"({"userId":4242,"balance":30,"remark":"fix"})");
  EXPECT_EQ(Code(a), 0) << a;
  // The double starts at 1000, as the balance test shows, and the settlement takes 30 from it.
  EXPECT_EQ(platforms.balance, 970);
  auto list = Call("GET", "/api/gm/orderSettleList?page=1&pageSize=10&user_id=4242", {Auth(root)});
  ASSERT_EQ(Code(list), 0) << list;
  ASSERT_EQ(list.at("data").at("list").as_array().size(), 1u);
  auto row = list.at("data").at("list").at(0);
  EXPECT_EQ(row.at("status").as_int64(), 1);
  EXPECT_EQ(row.at("created_by").as_int64(), 1);
  EXPECT_EQ(row.at("balance").as_int64(), 30);
  // A date filter with one value in place of a range is refused, not ignored.
  auto bad = Call("GET", "/api/gm/orderSettleList?created_at[]=1", {Auth(root)});
  EXPECT_EQ(Code(bad), 40001);
}

}  // namespace
}  // namespace admintest

namespace admintest {
namespace {

TEST_F(Settle, AbnormalOrdersAreListedExportedAndReissued) {
  Start();
  const std::string root = TokenOf("admin");
  // Redis is shared with other tests, unlike the temporary database, so the order number must be
  // unique.
  std::string number = testsupport::UniqueName("ab");
  auto h = orm::Open(game_.dsn());
  ASSERT_TRUE(h);
  ASSERT_TRUE(orm::DB(*h).Exec("INSERT INTO wxpay_order (playerid, platform, goodsId, orderId, state, create_time, "
                               "method, price) VALUES (4242, 1, 7, '" + number + "', 2, NOW() - INTERVAL 1 HOUR, 1, 6)"));
  auto list = Call("GET", "/api/gm/abnormalOrderList?server_id=1", {Auth(root)});
  ASSERT_EQ(Code(list), 0) << list;
  // The order row holds no nickname; it comes from the player's row.
  EXPECT_EQ(list.at("data").at("list").at(0).at("nickName").as_string(), "p");

  // Sent with the plain HTTP client, because the test needs the response headers as well as the
  // body.
  auto download = testsupport::Request(backend.port(), "GET", "/api/gm/abnormalOrderList?server_id=1&is_export=1",
                                       {Auth(root)}, "");
  ASSERT_TRUE(download);
  std::string disposition;
  for (const auto& [k, v] : download->headers) {
    // Header names are case-insensitive in HTTP, so both usual spellings are accepted.
    if (k == "Content-Disposition" || k == "content-disposition") disposition = v;
  }
  EXPECT_TRUE(disposition.starts_with("attachment;filename=订单记录导出")) << disposition;

  auto a = Call("POST", "/api/gm/abnormalOrderReissue", {Auth(root)}, R"({"orderId":")" + number + R"(","serverId":1})");
  EXPECT_EQ(Code(a), 0) << a;
  redis::Client r(redis::Options{.addr = "127.0.0.1:" + std::to_string(testsupport::kRedisPort)});
  // A reissue leaves the order as a field, named by its number, in a Redis hash for the player.
  auto field = r.Do({"HGET", "mdsWaitPayment:4242", number});
  ASSERT_TRUE(field);
  EXPECT_FALSE(field->IsNil());
  // Removes the field again, since nothing else clears the shared Redis after this test.
  r.Do({"HDEL", "mdsWaitPayment:4242", number});
  auto refused = Call("POST", "/api/gm/abnormalOrderReissue", {Auth(root)}, R"({"serverId":1})");
  EXPECT_EQ(Code(refused), 40001);
  EXPECT_NE(boost::json::serialize(refused).find("订单ID不能为空"), std::string::npos) << refused;
}

}  // namespace
}  // namespace admintest
