// The player views through the real binary over two game databases: attributes, the rows of one
// account, the level ranking, equipment, and the sign-in and 90-day login counts.
#include "game_backend.hpp"

#include "plindor/elastic/eapi.hpp"
#include "tests/support/es_double.hpp"
#include "tests/support/zone.hpp"

namespace admintest {
namespace {

// Two game databases with one account spread over both. Tests add their own rows and settings
// first and then call StartViews(), which must come before Get() because it fetches the token.
class PlayerViews : public GameBackend {
 protected:
  PlayerViews() : GameBackend(2) {}
  void SetUp() override {
    // Player 7001 (account 1) on both servers, 7003 on a server that has no database.
    GameSql(1, "INSERT INTO player_attr (playerid, accId, level, line, nickName, create_time) VALUES "
               "(7001, 1, 3, 1, 'one', '2024-03-01 08:00:00'), (7003, 3, 1, 9, 'lost', NULL)");
    // The same account as 7001 but another player id, so an account lookup has to read both
    // databases to find the two.
    GameSql(2, "INSERT INTO player_attr (playerid, accId, level, line) VALUES (7101, 1, 5, 2)");
  }
  void StartViews() {
    Start();
    token_ = TokenOf("admin");
  }
  boost::json::value Get(const std::string& target) { return Call("GET", target, {Auth(token_)}); }
  // Builds the whole refusal body. The "error" key is left out when the text is empty, so
  // comparing with it also proves that the answer carries no such key.
  static boost::json::value Refused(const std::string& msg, const std::string& error = {}) {
    boost::json::object o{{"code", 40001}, {"msg", msg}};
    if (!error.empty()) o["error"] = error;
    return o;
  }
  std::string token_;
};

TEST_F(PlayerViews, AttributesOfAPlayerAndOfAnAccount) {
  StartViews();
  auto one = Get("/api/playerAttr/get?playerid=7001");
  ASSERT_EQ(Code(one), 0) << one;
  const auto& view = one.at("data").as_object();
  EXPECT_EQ(view.at("create_time"), 1709251200);  // 08:00 at +8
  EXPECT_EQ(view.at("advCount"), 0);
  EXPECT_EQ(view.at("onlineDuration"), "");
  EXPECT_EQ(view.at("nickName"), "one");
  // Only the presence of these keys is checked, not their values.
  for (const char* key : {"id", "playerid", "accId", "level", "exp", "lastlogintick", "lastlogouttick", "openId",
                          "imgUrl", "headImg", "ban", "adId", "clickId", "adSrc", "plat", "flag", "materials", "heros",
                          "fort", "runes", "line", "chapters", "treasures", "recruit", "heroSkins"})
    EXPECT_TRUE(view.contains(key)) << key;

  // Two different refusals: 7999 is in neither database, while 7003 has a row in the first one but
  // its line, 9, names a server without a database.
  EXPECT_EQ(Get("/api/playerAttr/get?playerid=7999"), Refused("GetDBByUserId err", "用户不存在"));
  EXPECT_EQ(Get("/api/playerAttr/get?playerid=7003"), Refused("请选择一个有效的服务器"));
  EXPECT_EQ(Code(Get("/api/playerAttr/get")), 40001);

  auto all = Get("/api/playerAttr/getAll?accId=1").at("data").as_array();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].at("playerid"), 7001);
  EXPECT_EQ(all[1].at("playerid"), 7101);
  // An unknown account is no error: the list is empty, and an array rather than null.
  EXPECT_EQ(Get("/api/playerAttr/getAll?accId=99"), boost::json::parse(R"({"code":0,"msg":"OK","data":[]})"));
}

TEST_F(PlayerViews, TheLevelRankingHoldsTheTopHundredWhateverThePage) {
  std::string rows;
  // Levels run from 0 to 49 twice and then from 0 to 4 once more. With player 7101 from SetUp the
  // second server holds 106 players, so six must drop out of the ranking.
  for (int i = 0; i < 105; ++i) rows += (i ? ",(" : "(") + std::to_string(8000 + i) + ", " + std::to_string(i % 50) + ", 2)";
  GameSql(2, "INSERT INTO player_attr (playerid, level, line) VALUES " + rows);
  StartViews();
  // The page and size asked for are only echoed: the list still holds 100 rows, not 5, and
  // pageCount stays 0.
  auto a = Get("/api/ranking/levelRanking?server_id=2&page=3&pageSize=5").at("data");
  EXPECT_EQ(a.at("page"), 3);
  EXPECT_EQ(a.at("pageSize"), 5);
  EXPECT_EQ(a.at("pageCount"), 0);
  const auto& list = a.at("list").as_array();
  ASSERT_EQ(list.size(), 100u);
  // Here id is the place in the ranking, counted from 1, not the player's id.
  EXPECT_EQ(list[0].at("id"), 1);
  EXPECT_EQ(list[0].at("level"), 49);
  EXPECT_EQ(list[99].at("id"), 100);
  for (std::size_t i = 1; i < list.size(); ++i) EXPECT_LE(list[i].at("level").as_int64(), list[i - 1].at("level").as_int64());

  auto d = Get("/api/ranking/levelRanking?server_id=1").at("data");
  EXPECT_EQ(d.at("page"), 1);
  EXPECT_EQ(d.at("pageSize"), 10);
  EXPECT_EQ(d.at("list").as_array().size(), 2u);
  // Server 0 is refused with the text under "error", but an unknown server such as 5 has it under
  // "msg" and no "error" at all.
  EXPECT_EQ(Get("/api/ranking/levelRanking?server_id=0").at("error"), "请选择一个有效的服务器");
  EXPECT_EQ(Get("/api/ranking/levelRanking?server_id=5"), Refused("请选择一个有效的服务器"));
}

TEST_F(PlayerViews, EquipmentComesSortedOrNull) {
  struct Case {
    std::int64_t player;
    std::string stored;  // no row when "-"
    boost::json::value answer;
  };
  // Page numbers are 0 in the answer even though the requests below ask for page 2.
  auto page = [](const char* list) {
    return boost::json::parse(std::string(R"({"code":0,"msg":"OK","data":{"page":0,"pageSize":0,"pageCount":0,"list":)") +
                              list + "}}");
  };
  // No row, an empty text and an empty object all give a null list. In 7203 both the keys and the
  // ids would put 3001 first, so the expected order can only come from equipId; a missing wear
  // reads as false. Any other shape, such as an array or a text as equipId, is refused.
  const std::vector<Case> cases = {
      {7201, "", page("null")},
      {7202, "{}", page("null")},
      {7203, R"({"a":{"id":"x","equipId":3001,"wear":true},"b":{"id":"y","equipId":1001}})",
       page(R"([{"id":"y","equipId":1001,"wear":false},{"id":"x","equipId":3001,"wear":true}])")},
      {7204, "[1]", Refused("转换出错")},
      {7205, R"({"a":{"equipId":"x"}})", Refused("转换出错")},
      {7206, "not json", Refused("转换出错")},
      {7207, "-", page("null")},
  };
  for (const auto& k : cases) {
    // Every case needs this row, even the one without equipment, or the answer would be that the
    // player does not exist.
    GameSql(1, "INSERT INTO player_attr (playerid, line) VALUES (" + std::to_string(k.player) + ", 1)");
    if (k.stored != "-")
      GameSql(1, "INSERT INTO player_material (playerid, equipments) VALUES (" + std::to_string(k.player) + ", '" +
                     k.stored + "')");
  }
  StartViews();
  for (const auto& k : cases)
    EXPECT_EQ(Get("/api/playerMaterial/equipments?page=2&playerid=" + std::to_string(k.player)), k.answer) << k.stored;
  EXPECT_EQ(Get("/api/playerMaterial/equipments?playerid=7999"), Refused("GetDBByUserId err", "用户不存在"));
}

TEST_F(PlayerViews, SigninsWithoutTheSearchEngine) {
  GameSql(1, "INSERT INTO player_attr (playerid, line) VALUES (7301, 1), (7302, 1)");
  // An empty text is not the same as no row: 7301 fails to parse, while 7101, which has no row,
  // counts 0. A count stored as a string, as for 7302, is refused too.
  GameSql(1, R"(INSERT INTO signin (playerid, sign) VALUES (7001, '{"time":1,"count":4}'), (7301, ''), )"
             R"((7302, '{"count":"4"}'))");
  StartViews();
  // No search engine address is set in this test, and the login count is then 0 instead of an
  // error.
  EXPECT_EQ(Get("/api/signin/count?playerid=7001"),
            boost::json::parse(R"({"code":0,"msg":"OK","data":{"signinCount":4,"loginCount":0}})"));
  EXPECT_EQ(Get("/api/signin/count?playerid=7101").at("data").at("signinCount"), 0);
  EXPECT_EQ(Get("/api/signin/count?playerid=7301").at("msg"), "json.Unmarshal err");
  EXPECT_EQ(Get("/api/signin/count?playerid=7302").at("msg"), "json.Unmarshal err");
  EXPECT_EQ(Get("/api/signin/count?playerid=7999"), Refused("GetDBByUserId err", "用户不存在"));
}

TEST_F(PlayerViews, TheLoginCountReadsEveryMonthOfTheNinetyDays) {
  testsupport::ScopedZone zone("Asia/Shanghai");
  ::unsetenv("ELASTIC_TOPIC");
  testsupport::EsDouble es;
  backend.Set("ELASTIC_ADDR", es.url());
  backend.Set("ELASTIC_CA_FILE", es.ca_file());
  // Taken once, so that index names and event times are all reckoned from the same moment.
  const auto now = plindor::NowTime();
  auto at = [&](int days_ago) { return now - std::chrono::days(days_ago); };
  auto seconds = [](plindor::SysTime t) {
    return std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
  };
  // Files a login under the index of its own month, with the time in seconds. The defaults are the
  // player and the event that are to be counted.
  auto login = [&](int days_ago, std::int64_t user = 7001, int event = 5) {
    es.Add(plindor::eapi::MonthlyIndexName("login_logs", at(days_ago)),
           boost::json::object{{"event_id", event}, {"user_id", user}, {"event_at", seconds(at(days_ago))}});
  };
  // These three lie 44 and 43 days apart, more than the longest month, so they fall in three
  // different monthly indexes and a count of 3 needs all of them.
  login(1);
  login(45);
  login(88);
  // Its month may be the one in which the 90 days begin, so choosing the indexes is not enough to
  // leave it out; the time range has to.
  login(95);            // older than 90 days
  login(2, 7101);       // another player
  login(3, 7001, 6);    // no login event
  StartViews();

  EXPECT_EQ(Get("/api/signin/count?playerid=7001").at("data"),
            boost::json::parse(R"({"signinCount":0,"loginCount":3})"));
  auto names = plindor::eapi::MonthlyIndexNames("login_logs", at(90), now);
  auto bodies = es.Bodies();
  // A lower bound of one request per month, as other requests may reach the double too.
  ASSERT_GE(bodies.size(), names.size());
  const auto& must = bodies.back().at("query").at("bool").at("must").as_array();
  ASSERT_EQ(must.size(), 3u);
  EXPECT_EQ(must[0], boost::json::parse(R"({"term":{"event_id":5}})"));
  EXPECT_EQ(must[1], boost::json::parse(R"({"term":{"user_id":7001}})"));
  const auto& range = must[2].at("range").at("event_at");
  // 90 days of 86,400 seconds. Only the width is compared, because the back end reads its own
  // clock later than this test does.
  EXPECT_EQ(range.at("lte").as_int64() - range.at("gte").as_int64(), 7'776'000);
}

}  // namespace
}  // namespace admintest
