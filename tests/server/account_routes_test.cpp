// The player account routes on the real binary, and the migration check between two real back
// ends: this one as the test back end, a second process started as the release back end.
#include "admin_backend.hpp"

#include <boost/json/serialize.hpp>

namespace admintest {
namespace {

// Runs two server processes over four temporary databases: `backend` in debug mode, which the
// tests question, and `release` in release mode, its peer. The fixture's constructor seeds the
// rows and writes both configurations; SetUp then starts the peer, starts the test back end and
// logs in. Tests reach the first process through Call and Verify and the second through Release.
// Player and account ids differ between the two sides (6001 and 88 here, 5001 and 77 there), so an
// answer shows which databases it came from.
constexpr const char* kToken = "shared-machine-token";

// Runs the statements of a home's tables, then the given ones, in a fresh database.
void Fill(const testsupport::TempDatabase& db, unsigned home, const std::vector<std::string>& rows) {
  auto h = orm::Open(db.dsn());
  // A failed ASSERT returns from this function alone; the constructor that called it goes on with
  // its next step.
  ASSERT_TRUE(h) << h.error().message;
  for (const std::string& ddl : schema::SchemaFor(home)) ASSERT_TRUE(orm::DB(*h).Exec(ddl));
  for (const std::string& sql : rows) ASSERT_TRUE(orm::DB(*h).Exec(sql)) << sql;
}

class AccountRoutes : public AdminBackend {
 protected:
  AccountRoutes() {
    Fill(game_, query::kGame,
         {"INSERT INTO player_attr (playerid, accId, line, nickName, openId) VALUES (6001, 88, 1, 'here', 'o6001')"});
    Fill(login_, query::kLoginShards, {"INSERT INTO user_account_4 (accId, password) VALUES (88, 'pw')"});
    // Player 5002 gets no material row, and account 78 no login row below: the player who exists
    // with nothing attached.
    Fill(release_game_, query::kGame,
         {"INSERT INTO player_attr (playerid, accId, line) VALUES (5001, 77, 1), (5002, 78, 1)",
          "INSERT INTO player_material (playerid, coin, diamond) VALUES (5001, 900, 30)"});
    // Both values start with "secret", so one text search in the migration test covers the
    // password and the session key.
    Fill(release_login_, query::kLoginShards,
         {"INSERT INTO user_account_2 (accId, nickname, password, sessionkey) VALUES (77, 'far', 'secret-pw', "
          "'secret-sk')"});
    // Both sides hold the same token at first; the migration test later changes one side to see
    // the peer refuse.
    for (auto* dir : {&backend, &release})
      dir->Set("RELEASE_GM_API_TOKEN", kToken);
    SetDatabases(backend, game_, login_);
    SetDatabases(release, release_game_, release_login_);
    release.Set("ADMIN_MODE", "release");
    backend.Set("ADMIN_MODE", "debug");
    backend.Set("ADMIN_SUPER_USER", "admin");
    // The port is known before the peer runs, so its address can be configured here. A check with
    // service 1 goes to this address, one with service 2 to the dead one below.
    backend.Set("WX_RELEASE_GM_API", "http://127.0.0.1:" + std::to_string(release.port()));
    backend.Set("DY_RELEASE_GM_API", "http://127.0.0.1:" + std::to_string(testsupport::FreePort()));  // nobody
  }
  void SetUp() override {
    release_process = release.Start();
    // If the peer doesn't come up, gtest skips the test body but still calls TearDown, where
    // `process` is then null.
    ASSERT_TRUE(release.WaitServing()) << release_process->Output();
    Start();
    token_ = TokenOf("admin");
  }
  void TearDown() override {
    if (release_process) release_process->Stop();
    AdminBackend::TearDown();
  }
  // The main and the slave DSN name the same database, so a row just written, such as a ban, is
  // there for a read through either.
  static void SetDatabases(testsupport::BackendDir& dir, const testsupport::TempDatabase& game,
                           const testsupport::TempDatabase& login) {
    dir.Set("MYSQL_MORVA_DSN", game.dsn());
    dir.Set("MYSQL_MORVA_SLAVE_DSN", game.dsn());
    dir.Set("MYSQL_LOGIN_DSN", login.dsn());
    dir.Set("MYSQL_LOGIN_SLAVE_DSN", login.dsn());
  }
  boost::json::value Verify(const std::string& body) {
    return Call("POST", "/api/userAccount/compatibilityTestVerify", {Auth(token_)}, body);
  }
  // A route of the release back end called directly.
  boost::json::value Release(const std::string& path, const std::string& body, const std::string& token) {
    auto a = testsupport::Request(release.port(), "POST", path, {"Content-Type: application/json", "token: " + token},
                                  body);
    // Any other status gives null, which Code turns into -1.
    if (!a || a->status != 200) return nullptr;
    return boost::json::parse(a->body);
  }

  testsupport::BackendDir release;
  std::unique_ptr<testsupport::Process> release_process;
  std::string token_;

 private:
  // Members are built before the constructor's body runs, so the DSNs exist when Fill and
  // SetDatabases use them.
  testsupport::TempDatabase game_{"acc_game"}, login_{"acc_login"};
  testsupport::TempDatabase release_game_{"rel_game"}, release_login_{"rel_login"};
};

boost::json::value Failed(const std::string& msg, const std::string& error = {}) {
  boost::json::object o{{"code", 40001}, {"msg", msg}};
  // Answers are compared whole, so "error" must be absent, not empty, when the route sends none.
  if (!error.empty()) o["error"] = error;
  return o;
}

TEST_F(AccountRoutes, MigrationCheckAsksTheReleasePeer) {
  auto found = Verify(R"({"produceUserId":5001,"service":1})");
  ASSERT_EQ(Code(found), 0) << found;
  // Account 77 and its nickname were seeded on the release side alone, so this answer came through
  // the peer.
  EXPECT_EQ(found.at("data").at("accId"), 77);
  EXPECT_EQ(found.at("data").at("nickname"), "far");
  EXPECT_EQ(found.at("data").at("has"), true);
  EXPECT_EQ(boost::json::serialize(found).find("secret"), std::string::npos);
  EXPECT_FALSE(found.at("data").as_object().contains("singleBan"));

  // In order: a player without a login row, an unknown player, a service that doesn't exist, and
  // the two missing parameters. Note that the unknown service answers code 1, not 40001.
  struct Case {
    const char* body;
    boost::json::value answer;
  } cases[] = {
      {R"({"produceUserId":5002,"service":1})", boost::json::parse(R"({"code":0,"data":{"has":true},"msg":"OK"})")},
      {R"({"produceUserId":5999,"service":1})", Failed("查询出错:用户不存在")},
      {R"({"produceUserId":5001,"service":5})", boost::json::parse(R"({"code":1,"msg":"请选择正确的服务器！"})")},
      {R"({"produceUserId":5001,"service":0})", Failed("参数错误", "请先选择服务器")},
      {R"({"produceUserId":0,"service":1})", Failed("参数错误", "正式服玩家ID不能为空")},
  };
  for (const Case& c : cases) EXPECT_EQ(Verify(c.body), c.answer) << c.body;

  // The peer that is down: the transport error in "error".
  auto down = Verify(R"({"produceUserId":5001,"service":2})");
  EXPECT_EQ(Code(down), 40001);
  EXPECT_EQ(Msg(down), "参数错误");
  // The text comes from the transport, so the test asks only that there is some.
  EXPECT_FALSE(down.at("error").as_string().empty());
  // The token never reaches the log or the output.
  EXPECT_EQ(process->Output().find(kToken), std::string::npos);

  // The release side's own routes behind the shared token.
  auto material = Release("/api/migrate/complete", R"({"player_id":5001})", kToken);
  ASSERT_EQ(Code(material), 0) << material;
  EXPECT_EQ(material.at("data").at("playerMaterial").at("coin"), 900);
  // A player without a material row is a success with null, not an error.
  EXPECT_EQ(Release("/api/migrate/complete", R"({"player_id":5002})", kToken).at("data").at("playerMaterial"), nullptr);
  EXPECT_EQ(Release("/api/migrate/userInfo", R"({"player_id":0})", kToken), Failed("参数错误", "玩家ID不能为空"));
  // The 401 is in the body of an answer with HTTP status 200; with another status Release would
  // return null and the comparisons would fail.
  auto refused = boost::json::parse(R"({"code":401,"msg":"token认证失败！"})");
  EXPECT_EQ(Release("/api/migrate/complete", R"({"player_id":5001})", "wrong"), refused);
  EXPECT_EQ(Release("/api/migrate/userInfo", R"({"player_id":5001})", ""), refused);

  // A test back end holding another token is refused by the peer.
  process->Stop();
  backend.Set("RELEASE_GM_API_TOKEN", "another-token");
  Start();
  token_ = TokenOf("admin");
  // The prefix stands alone: unlike the unknown player's message above, the peer's refusal text is
  // not passed on.
  EXPECT_EQ(Verify(R"({"produceUserId":5001,"service":1})"), Failed("查询出错:"));
}

TEST_F(AccountRoutes, AccountRoutesAnswerOnTheBinary) {
  auto list = Call("GET", "/api/userAccount/list?server_id=1&pageSize=5", {Auth(token_)});
  ASSERT_EQ(Code(list), 0) << list;
  EXPECT_EQ(list.at("data").at("list").at(0).at("nickName"), "here");
  EXPECT_EQ(Call("GET", "/api/userAccount/list?server_id=9", {Auth(token_)}), Failed("请选择一个有效的服务器"));

  // The stored openId is plain 'o6001'; the search finds it with the "@wx" suffix added.
  auto search = Call("GET", "/api/userAccount/searchList?openId=o6001@wx", {Auth(token_)});
  ASSERT_EQ(Code(search), 0) << search;
  EXPECT_EQ(search.at("data").at("list").at(0).at("playerid"), 6001);

  EXPECT_EQ(Call("POST", "/api/userAccount/userBan", {Auth(token_)}, R"({"playerid":6001,"ban":1,"reason":"x"})"),
            boost::json::parse(R"({"code":0,"msg":"Ban success"})"));
  auto view = Call("GET", "/api/userAccount/get?playerid=6001", {Auth(token_)});
  EXPECT_EQ(view.at("data").at("ban"), 1);
  auto bans = Call("GET", "/api/userAccount/banList?page=1", {Auth(token_)});
  // The ban just made doesn't appear in this list. An empty list is null, not [], and pageSize is
  // 10 when the query leaves it out.
  EXPECT_EQ(bans, boost::json::parse(R"({"code":0,"data":{"page":1,"pageSize":10,"pageCount":0,"list":null},"msg":"OK"})"));
}

}  // namespace
}  // namespace admintest
