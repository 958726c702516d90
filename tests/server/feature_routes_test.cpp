// The feature report routes of the level output, duel, ranked match and limited gift reports on
// the real binary: their answer shapes, the echoed dan score and the refusals, and the gift packs
// of the design folder.
#include "tests/server/admin_backend.hpp"

#include <boost/json/serialize.hpp>

namespace admintest {
namespace {

class FeatureDayRoutes : public AdminBackend {};

TEST_F(FeatureDayRoutes, AnswerShapesAndRefusals) {
  BackendSql("INSERT INTO report_day_duel (date, channel_id, server_id, player_count, refresh_count, duel_count, "
             "duel_free_count, duel_battle_count, duel_revenge_count, battle_adv_count, battle_drill_count, "
             "adjustment_count, revenge_count, ranking_count, award_count) VALUES "
             "('2024-03-05', '0', 1, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0)");
  Start();
  const std::string root = Auth(TokenOf("admin"));

  auto duel = Call("GET", "/api/dash/duelInfo?day=2024-03-05&endDay=2024-03-06", {root});
  ASSERT_EQ(Code(duel), 0) << duel;
  EXPECT_EQ(boost::json::serialize(duel.at("data").at("info").at("adjustDuel")), R"(["0.00%"])");
  auto empty = Call("GET", "/api/dash/duelInfo?day=2023-01-01&endDay=2023-01-02", {root});
  EXPECT_TRUE(empty.at("data").at("rows").is_null()) << empty;
  EXPECT_TRUE(empty.at("data").at("info").at("days").is_null()) << empty;

  EXPECT_EQ(Code(Call("GET", "/api/dash/levelOutputLog?startLevel=x", {root})), 1);
  auto levels = Call("GET", "/api/dash/levelOutputLog?startLevel=1&endLevel=5", {root});
  EXPECT_EQ(boost::json::serialize(levels), R"({"code":0,"data":{"info":{"Level":null,"Coin":null,"Diamond":null},"rows":null}})");

  auto echo = Call("POST", "/api/grandmaster/setDanScore", {root}, R"({"playerid":7,"danScore":1200})");
  EXPECT_EQ(boost::json::serialize(echo.at("data")), R"({"playerid":7,"danScore":1200})") << echo;
  EXPECT_EQ(Msg(echo), "OK");
  EXPECT_EQ(Code(Call("GET", "/api/grandmaster/get", {root})), 1);  // playerid is required
  auto wide = Call("GET", "/api/grandmaster/waves?date=1709568000000&startWaves=0&endWaves=2147483647", {root});
  EXPECT_EQ(Code(wide), 1) << wide;
  auto reversed = Call("GET", "/api/grandmaster/waves?date=1709568000000&startWaves=5&endWaves=1", {root});
  EXPECT_EQ(boost::json::serialize(reversed), R"({"code":0,"data":null})");
  // A day that does not read is refused, not read as every date before the end.
  EXPECT_EQ(boost::json::serialize(Call("GET", "/api/grandmaster/list?day=x", {root})),
            R"({"code":1,"msg":"参数\"day\"不是日期"})");
  // A day without scores is an empty list, not null.
  EXPECT_EQ(boost::json::serialize(Call("GET", "/api/grandmaster/dan?date=1709568000000", {root})),
            R"({"code":0,"data":[]})");

  EXPECT_EQ(boost::json::serialize(Call("GET", "/api/limitgift/list?day=2024-03-01&endDay=2024-03-05", {root})),
            R"({"code":1,"msg":"请选择一个有效的服务器"})");
  auto gifts = Call("GET", "/api/limitgift/list?day=2024-03-01&endDay=2024-03-05&server_id=1&page=1&pageSize=0", {root});
  ASSERT_EQ(Code(gifts), 0) << gifts;
  EXPECT_EQ(gifts.at("data").at("pageCount").as_int64(), 0);
}

// The packs come from the design folder's LimitGift.json, read at start, in file order.
TEST_F(FeatureDayRoutes, TheLimitedGiftReportListsThePacksOfTheDesignFolder) {
  testsupport::WriteFile(backend / "json/LimitGift.json",
                         R"([{"id":802,"type":1,"typeName":"等级","value":[10,20],"award":[[1001,1]],"price":[1,60]},)"
                         R"({"id":801,"type":2,"typeName":"关卡","value":[7]}])");
  BackendSql("INSERT INTO report_day_limitgift (date, channel_id, server_id, goods_id, show_count, pay_count) VALUES "
             "('2024-01-01', '0', 1, 801, 5, 1), ('2024-01-31', '0', 1, 801, 2, 2), ('2024-01-15', '0', 1, 802, 4, 0), "
             "('2024-02-01', '0', 1, 802, 100, 100), ('2024-01-15', '0', 2, 802, 100, 100)");
  Start();
  auto gifts = Call("GET", "/api/limitgift/list?server_id=1&day=2024-01-01&endDay=2024-01-31&page=1&pageSize=10", {Auth(TokenOf("admin"))});
  EXPECT_EQ(boost::json::serialize(gifts),
            R"({"code":0,"data":{"page":1,"pageSize":10,"pageCount":0,"list":[)"
            R"({"id":802,"type":"等级","value":"10,20","allTriggerCount":11,"showCount":4,"payCount":0},)"
            R"({"id":801,"type":"关卡","value":"7","allTriggerCount":11,"showCount":7,"payCount":3}]},"msg":"OK"})");
}

}  // namespace
}  // namespace admintest
