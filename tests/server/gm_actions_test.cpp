// The GM actions on a player through the real binary: every route of the actions, the game
// servers' replies reaching the consoles through the reply listener, and a game server that
// never answers.
#include "admin_backend.hpp"

#include "plindor/schema/model/routing.hpp"
#include "tests/support/gm_server.hpp"
#include "tests/support/ws_client.hpp"

#include <boost/json/serialize.hpp>

#include <regex>

namespace admintest {
namespace {

using testsupport::GmAnswer;
using testsupport::GmCall;
using testsupport::GmServer;

constexpr const char* kDigest = "0123456789abcdef0123456789abcdef";

class GmActions : public AdminBackend {
 protected:
  GmActions() {
    auto game = orm::Open(game_.dsn());
    auto login = orm::Open(login_.dsn());
    EXPECT_TRUE(game && login);
    for (const std::string& ddl : schema::SchemaFor(query::kGame)) EXPECT_TRUE(orm::DB(*game).Exec(ddl));
    for (const std::string& ddl : schema::SchemaFor(query::kLoginShards)) EXPECT_TRUE(orm::DB(*login).Exec(ddl));
    game_db_ = *game;
    login_db_ = *login;
    backend.Set("MYSQL_MORVA_DSN", game_.dsn());
    // The master and slave settings name the same database, so a row written through either is
    // visible through the other at once, with no replication to wait for.
    backend.Set("MYSQL_MORVA_SLAVE_DSN", game_.dsn());
    backend.Set("MYSQL_LOGIN_DSN", login_.dsn());
    backend.Set("MYSQL_LOGIN_SLAVE_DSN", login_.dsn());
    backend.Set("ADMIN_SUPER_USER", "admin");
    backend.Set("ADMIN_MODE", "debug");
    backend.Set("OPEN_ACCOUNT_PASSWORD_MD5", kDigest);
  }
  // Start comes after the constructor has put every setting in place, and the token needs the
  // running process. A test that must change a setting can't do it in its own body, as the process
  // is up by then.
  void SetUp() override {
    Start();
    token_ = TokenOf("admin");
  }

  // ASSERT_TRUE leaves only this helper: a failed statement marks the test as failed, but the test
  // body runs on.
  void GameSql(const std::string& sql) { ASSERT_TRUE(orm::DB(game_db_).Exec(sql)) << sql; }
  void LoginSql(const std::string& sql) { ASSERT_TRUE(orm::DB(login_db_).Exec(sql)) << sql; }
  // Player 7000+n on the double's server, account n in shard 1 (n = 1, 5, 9, ...).
  void AddPlayer(std::int64_t player, std::int64_t acc) {
    GameSql("INSERT INTO player_attr (playerid, accId, line) VALUES (" + std::to_string(player) + ", " +
            std::to_string(acc) + ", " + std::to_string(server_) + ")");
    LoginSql("INSERT INTO user_account_1 (accId, openid, password, sessionkey) VALUES (" + std::to_string(acc) +
             ", 'o" + std::to_string(acc) + "@wx', 'secret-pw', 'secret-sk')");
  }
  boost::json::value Post(const std::string& path, const std::string& body) {
    return Call("POST", "/api/gm/" + path, {Auth(token_)}, body);
  }
  // Because the heartbeat is answered before this returns, consoles opened one after another are
  // registered in that order, which is what lets a test match them to the ids from Sids. The token
  // travels as the bare authorization header.
  std::unique_ptr<testsupport::WsClient> Console() {
    auto c = std::make_unique<testsupport::WsClient>();
    EXPECT_TRUE(c->Connect(backend.port(), "/ws", {{"authorization", token_}})) << c->error();
    // A heartbeat round trip: the console is registered once it is answered.
    EXPECT_TRUE(c->Send(R"({"type":1})"));
    EXPECT_EQ(c->Read().value_or("<none>"), R"({"type":1, "pong":1})");
    return c;
  }
  // The consoles' ids from the log, once `want` of them are there (or the wait ran out).
  std::vector<std::string> Sids(std::size_t want) {
    // The result of the wait is not checked here, so the list can be shorter than asked for;
    // callers assert its size before indexing. Ids come in log order, which is the order of
    // connecting.
    process->WaitForOutputCount("新用户接入ws, sid:", want, 10s);
    std::string out = process->Output();
    std::vector<std::string> sids;
    std::regex sid("新用户接入ws, sid:([0-9]+)");
    for (auto it = std::sregex_iterator(out.begin(), out.end(), sid); it != std::sregex_iterator(); ++it)
      sids.push_back((*it)[1]);
    return sids;
  }

  // Must stay declared before the double, whose initializer builds its name from this id.
  int server_ = testsupport::UniqueServerId();
  GmServer game{{"gm" + std::to_string(server_)}};
  std::string token_;

 private:
  testsupport::TempDatabase game_{"gm_game"}, login_{"gm_login"};
  // Declared after the temporary databases, so these handles are released before the databases
  // they point to are destroyed.
  orm::HandlePtr game_db_, login_db_;
};

// The usual envelope with null data. Comparing it as a JSON value ignores the order of the
// members, unlike the tests that compare serialized text.
boost::json::value Resp(int code, const std::string& msg) {
  return boost::json::object{{"code", code}, {"msg", msg}, {"data", nullptr}};
}

TEST_F(GmActions, EveryRouteAnswersItsEnvelope) {
  AddPlayer(7001, 1);
  // Only the gift is refused. Its errCode 7 must come back inside the message of the add_gift
  // case, while other calls get the double's default answer.
  game.SetHandler([](const GmCall& call) {
    if (call.method == "GmSendGift") return GmAnswer::Reply(R"({"errCode":7,"msgId":""})");
    return GmServer::DefaultAnswer(call);
  });
  // The order matters: the second openAccount for user 1 is refused because the first one
  // succeeded, and delete_player comes last because earlier cases need player 7001. A body that is
  // not JSON gets the answer for a missing player id.
  struct Case {
    const char* path;
    std::string body;
    boost::json::value answer;
  } cases[] = {
      {"addMaterial", R"({"user_id":7001,"id":1001,"count":2})", Resp(0, "")},
      {"add_material", R"({"user_id":7001,"id":1001,"count":-1})", Resp(0, "")},
      {"addEquipment", R"({"user_id":7001,"equipments":[1001,5001]})", Resp(0, "")},
      {"add_equipment", R"({"user_id":7001,"equipments":[1001,5002]})", Resp(1, "目前只能添加1级装备")},
      {"add_material", "{not json", Resp(1, "playerId不能为空")},
      {"add_gift", R"({"player_id":7001,"gift_id":3})", Resp(1, "游戏服拒绝发放礼包, errCode:7")},
      {"addCoin", R"({"user_id":7001,"coin":5,"good_id":1})", Resp(1, "SendToWorld..")},
      {"addCoin", R"({"user_id":7999,"coin":5})", Resp(1, "用户不存在")},
      {"delete_account", R"({"accId":0})",
       boost::json::object{{"code", 40001}, {"msg", "参数错误"}, {"error", "playerId不能为空"}}},
      {"openAccount", R"({"userId":5})",
       boost::json::object{{"code", 40001}, {"msg", "参数错误"}, {"error", "账号不存在！"}}},
      {"openAccount", R"({"userId":1})", Resp(0, "")},
      {"openAccount", R"({"userId":1})",
       boost::json::object{{"code", 40001}, {"msg", "参数错误"}, {"error", "该玩家已存在账号！"}}},
      {"delete_player", R"({"playerid":7001})", Resp(0, "")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " " + c.body);
    EXPECT_EQ(Post(c.path, c.body), c.answer);
  }
  // Three grants and the refused gift reached the game server, each once.
  auto calls = game.Calls();
  // Cases 1, 2, 3 and 6 make the four calls: two materials at indexes 0 and 1, the equipment at 2,
  // the gift at 3. The level 2 equipment, both addCoin cases and the account and player routes add
  // none here.
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_EQ(boost::json::parse(calls[2].body).at("equipments"), boost::json::parse("[1001,5001]"));
  EXPECT_EQ(boost::json::parse(calls[0].body).at("operatorId"), 1);
  EXPECT_EQ(calls[3].method.value_or(""), "GmSendGift");
}

TEST_F(GmActions, DeletingAnAccountGoesToTheLoginServerAndKeepsCredentialsOutOfTheLog) {
  std::int64_t acc = 1'000'000'000 + testsupport::UniqueServerId();  // unique across processes
  LoginSql("INSERT INTO " + model::GetAccountTable(acc, "user_account") +
           " (accId, openid, password, sessionkey) VALUES (" + std::to_string(acc) + ", 'del@wx', 'secret-pw', 'secret-sk')");
  GmServer login({"gmlogin"});
  // The double's name is fixed here, not unique to the test, so its calls are narrowed to those
  // whose body holds this account's id.
  login.SetFilter([acc](const GmCall& c) { return c.body.find(std::to_string(acc)) != std::string::npos; });
  // Opened before the request so that it is already registered when the outcome is pushed.
  auto console = Console();

  EXPECT_EQ(Post("delete_account", R"({"accId":)" + std::to_string(acc) + "}"), Resp(0, ""));
  ASSERT_EQ(login.Calls().size(), 1u);
  EXPECT_EQ(login.Calls()[0].method.value_or(""), "GmDelAccountId");
  auto push = console->Read();
  ASSERT_TRUE(push);
  auto msg = boost::json::parse(*push);
  EXPECT_EQ(msg.at("type"), 3);
  EXPECT_NE(std::string(msg.at("msg").as_string()).find("GM操作删除玩家账号[" + std::to_string(acc) + "]"),
            std::string::npos);

  // The log line has to be there before the output is copied; otherwise the two searches for
  // secrets below would pass simply because nothing had been logged yet.
  ASSERT_TRUE(process->WaitForOutput("DeleteAccount account:", 5s));
  std::string out = process->Output();
  EXPECT_NE(out.find("DeleteAccount account:{ID:1 AccID:" + std::to_string(acc) + " Openid:del@wx}"), std::string::npos);
  EXPECT_EQ(out.find("secret-pw"), std::string::npos);
  EXPECT_EQ(out.find("secret-sk"), std::string::npos);
}

TEST_F(GmActions, RepliesReachTheConsolesOnceThroughTheListener) {
  AddPlayer(7001, 1);
  auto asking = Console();
  auto other = Console();
  auto sids = Sids(2);
  ASSERT_EQ(sids.size(), 2u);

  // A GM action's outcome goes to every console, once.
  ASSERT_EQ(Post("addMaterial", R"({"user_id":7001,"id":1001,"count":2})"), Resp(0, ""));
  // Each console reads one push, and its empty cid marks it as addressed to no single console.
  for (auto* c : {asking.get(), other.get()}) {
    auto push = c->Read();
    ASSERT_TRUE(push);
    auto msg = boost::json::parse(*push);
    EXPECT_EQ(msg.at("type"), 3);
    EXPECT_EQ(msg.at("code"), 0);
    EXPECT_EQ(msg.at("cid"), "");
    EXPECT_NE(std::string(msg.at("msg").as_string()).find(",GM为玩家[7001]添加材料[1001],数量[2]"), std::string::npos);
  }

  // A player query's data goes only to the console that asked.
  game.SetHandler([](const GmCall& call) {
    if (call.method == "GmPlayer") return GmAnswer::Reply(R"({"errCode":0,"msgId":"","Data":{"userId":7001,"userLevel":4}})");
    return GmServer::DefaultAnswer(call);
  });
  ASSERT_TRUE(asking->Send(R"({"type":2,"data":"7001"})"));
  // A second copy of the earlier action push, if already queued, would be read here and fail the
  // type check.
  auto push = asking->Read();
  ASSERT_TRUE(push);
  auto msg = boost::json::parse(*push);
  EXPECT_EQ(msg.at("type"), 2);
  EXPECT_EQ(msg.at("cid").as_string(), sids[0]);
  // The msg field is a string that itself holds JSON, the Data object of the double's reply, so it
  // is parsed a second time.
  EXPECT_EQ(boost::json::parse(msg.at("msg").as_string()).at("userLevel"), 4);

  // Silence on both sides covers two rules: the action was not pushed twice, and the query's data
  // did not reach the other console.
  EXPECT_FALSE(asking->Read(1500ms));
  EXPECT_FALSE(other->Read(500ms));
}

TEST_F(GmActions, AGameServerThatNeverAnswersTimesOutAfterTenSeconds) {
  AddPlayer(7001, 1);
  game.SetHandler([](const GmCall&) { return GmAnswer::Never(); });
  const std::string body = R"({"user_id":7001,"id":1001,"count":1})";
  // A raw connection is used so that the test sets its own read limit of 20 seconds, well past the
  // expected timeout.
  testsupport::Connection conn(backend.port());
  ASSERT_TRUE(conn.connected());
  auto started = std::chrono::steady_clock::now();
  ASSERT_TRUE(conn.Send("POST /api/gm/add_material HTTP/1.1\r\nHost: 127.0.0.1\r\n" + Auth(token_) +
                        "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
                        "\r\n\r\n" + body));
  auto answer = conn.Read(20s);
  auto took = std::chrono::steady_clock::now() - started;
  ASSERT_TRUE(answer);
  auto a = boost::json::parse(answer->body);
  EXPECT_EQ(Code(a), 1) << a;
  // Leaving out the first letter accepts both "Timeout" and "timeout".
  EXPECT_NE(Msg(a).find("imeout"), std::string::npos) << a;
  // The lower bound shows that the backend really waited instead of failing at once, with a second
  // of slack below ten.
  EXPECT_GE(took, 9s);
  EXPECT_LT(took, 20s);
}

}  // namespace
}  // namespace admintest
