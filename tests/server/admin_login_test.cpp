// Login on the real binary: the token answer and its use, the profile and the menu of a
// restricted role, the ends of a session (logout, password change, reset, disable) on HTTP and the
// websocket, the failure counter by client address, and password changes.
#include "plindor/middleware/logger.hpp"
#include "plindor/service/core/admin_sessions.hpp"
#include "tests/server/admin_backend.hpp"
#include "tests/support/gm_server.hpp"
#include "tests/support/wait.hpp"
#include "tests/support/ws_client.hpp"

#include <boost/json/serialize.hpp>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace admintest {
namespace {

constexpr const char* kWrong = "密码不正确，如忘记了密码请联系管理员！";

class AdminLogin : public AdminBackend {
 protected:
  std::unique_ptr<testsupport::WsClient> Console(const std::string& token) {
    auto c = std::make_unique<testsupport::WsClient>();
    EXPECT_TRUE(c->Connect(backend.port(), "/ws", {{"authorization", token}})) << c->error();
    return c;
  }
  static std::string Heartbeat(testsupport::WsClient& c) {
    if (!c.Send(R"({"type":1})")) return "<not sent>";
    return c.Read().value_or("<none>");
  }
};

TEST_F(AdminLogin, TokenOpensProfileAndTheRolesMenu) {
  Start();
  auto login = Login("ops", "ops-pw");
  ASSERT_EQ(Code(login), 0) << login;
  const auto& data = login.at("data").as_object();
  EXPECT_EQ(data.at("id").as_int64(), 2);
  EXPECT_EQ(data.at("user_name").as_string(), "ops");
  EXPECT_EQ(data.at("status").as_int64(), 1);
  const std::string token(data.at("token").as_string());

  EXPECT_EQ(boost::json::serialize(Call("GET", "/api/user/me", {Auth(token)})),
            R"({"code":0,"data":{"user_id":2,"user_name":"ops","role_id":2,"avatar":"","nickname":"ops",)"
            R"("permissions":[{"label":"控制台","value":"value"}],"isSuper":false},"msg":"获取成功"})");
  EXPECT_EQ(Call("GET", "/api/user/me"), boost::json::parse(R"({"code":401,"msg":"未登录"})"));

  // Page 11 only: its parent comes along as a copy without its other child.
  auto menu = Call("GET", "/api/menu/dynamic", {Auth(token)});
  ASSERT_EQ(Code(menu), 0) << menu;
  EXPECT_EQ(Msg(menu), "获取成功");
  const auto& entries = menu.at("data").as_array();
  ASSERT_EQ(entries.size(), 1u) << menu;
  EXPECT_EQ(entries[0].at("path").as_string(), "/players");
  ASSERT_EQ(entries[0].at("children").as_array().size(), 1u);
  EXPECT_EQ(entries[0].at("children").at(0).at("id").as_int64(), 11);

  auto pages = Call("GET", "/api/admin/rolePageOption", {Auth(token)});
  EXPECT_EQ(boost::json::serialize(pages.at("data")),
            R"([{"key":1,"label":"players","children":[{"key":11,"label":"bans"}]}])");

  // Role 1 gets the whole tree, the token in place of the placeholder.
  const std::string root = TokenOf("admin");
  auto all = Call("GET", "/api/menu/dynamic", {Auth(root)});
  ASSERT_EQ(all.at("data").as_array().size(), 2u) << all;
  EXPECT_EQ(all.at("data").at(0).at("children").as_array().size(), 2u);
  EXPECT_EQ(all.at("data").at(1).at("name").as_string(), "https://logs.example/?t=" + root);
  auto by_query = Call("GET", "/api/menu/dynamic?authorization=" + root);
  EXPECT_EQ(by_query.at("data").at(1).at("name").as_string(), "https://logs.example/?t=");

  auto me = Call("GET", "/api/user/me", {Auth(root)});
  EXPECT_EQ(me.at("data").at("isSuper"), true);
  EXPECT_EQ(boost::json::serialize(me.at("data").at("permissions")),
            R"([{"label":"控制台","value":"value"},{"label":"客服聊天记录","value":"ChatLog"}])");
}

// The answer to a token whose session was ended.
const boost::json::value kEnded = boost::json::parse(R"({"code":401,"msg":"登录已失效，请重新登录"})");
constexpr const char* kPong = R"({"type":1, "pong":1})";

TEST_F(AdminLogin, LogoutEndsItsTokenOnHttpAndTheWebsocketAndALoginRightAfterWorks) {
  Start();
  const std::string token = TokenOf("viewer"), other = TokenOf("viewer");
  EXPECT_NE(token, other) << "two logins in one second are two sessions";
  auto console = Console(token);
  ASSERT_EQ(Heartbeat(*console), kPong);

  // The header's token only: one in the query ends nothing.
  auto query_only = Call("POST", "/api/user/logout?authorization=" + token);
  EXPECT_EQ(Code(query_only), 40001);
  EXPECT_EQ(Msg(query_only), "参数错误");
  EXPECT_EQ(Code(Call("GET", "/api/user/me", {Auth(token)})), 0);

  EXPECT_EQ(Call("POST", "/api/user/logout", {Auth(token)}), boost::json::parse(R"({"code":0,"msg":"退出成功"})"));
  EXPECT_EQ(Call("GET", "/api/user/me", {Auth(token)}), kEnded);
  EXPECT_EQ(Call("GET", "/api/user/me?authorization=" + token), kEnded);
  EXPECT_EQ(Call("POST", "/api/user/logout", {Auth(token)}), kEnded);
  // The open console is closed at its next frame, unanswered; a new one is not let in.
  ASSERT_TRUE(console->Send(R"({"type":1})"));
  EXPECT_FALSE(console->Read(2s));
  EXPECT_TRUE(console->WaitClosed(5s));
  auto again = Console(token);
  (void)again->Send(R"({"type":1})");
  EXPECT_TRUE(again->WaitClosed(5s));

  // The account's other login goes on; each new login works at once, its logout too.
  EXPECT_EQ(Code(Call("GET", "/api/user/me", {Auth(other)})), 0);
  for (int i = 0; i < 3; ++i) {
    const std::string next = TokenOf("viewer");
    EXPECT_EQ(Code(Call("GET", "/api/user/me", {Auth(next)})), 0);
    EXPECT_EQ(Code(Call("POST", "/api/user/logout", {Auth(next)})), 0);
    EXPECT_EQ(Call("GET", "/api/user/me", {Auth(next)}), kEnded);
  }
  EXPECT_EQ(Code(Call("GET", "/api/user/me", {Auth(other)})), 0);
}

// Logins of one account past its bound, many within each second: the first one ends, and every
// one after it still works.
TEST_F(AdminLogin, ABurstOfLoginsPastTheBoundEndsOnlyTheFirst) {
  Start();
  std::vector<std::string> tokens;
  for (std::size_t i = 0; i < service::kMaxSessionsPerAdmin + 1; ++i) tokens.push_back(TokenOf("viewer"));
  EXPECT_EQ(Call("GET", "/api/user/me", {Auth(tokens.front())}), kEnded);
  for (std::size_t i = 1; i < tokens.size(); ++i)
    EXPECT_EQ(Code(Call("GET", "/api/user/me", {Auth(tokens[i])})), 0) << "login #" << i + 1;
}

TEST_F(AdminLogin, APasswordChangeEndsTheAccountsOtherTokensButNotTheOneThatAsked) {
  Start();
  const std::string mine = TokenOf("viewer"), elsewhere = TokenOf("viewer"), ops = TokenOf("ops");
  auto console = Console(elsewhere), own_console = Console(mine);
  ASSERT_EQ(Heartbeat(*console), kPong);
  ASSERT_EQ(Heartbeat(*own_console), kPong);

  auto changed = Call("POST", "/api/admin/updatePassword", {Auth(mine)},
                      R"({"oldPassword":"viewer-pw","newPassword":"next-pw"})");
  ASSERT_EQ(Code(changed), 0) << changed;
  EXPECT_EQ(Code(Call("GET", "/api/user/me", {Auth(mine)})), 0);
  EXPECT_EQ(Heartbeat(*own_console), kPong);
  EXPECT_EQ(Call("GET", "/api/user/me", {Auth(elsewhere)}), kEnded);
  ASSERT_TRUE(console->Send(R"({"type":1})"));
  EXPECT_TRUE(console->WaitClosed(5s));
  EXPECT_EQ(Code(Call("GET", "/api/user/me", {Auth(ops)})), 0) << "another account's tokens stay";

  auto fresh = Login("viewer", "next-pw");
  ASSERT_EQ(Code(fresh), 0) << fresh;
  EXPECT_EQ(Code(Call("GET", "/api/user/me", {Auth(std::string(fresh.at("data").at("token").as_string()))})), 0);
}

TEST_F(AdminLogin, AResetOrADisableByAnotherAdministratorEndsEveryTokenOfTheAccount) {
  Start();
  const std::string root = TokenOf("admin");
  const std::string before_reset = TokenOf("viewer");
  auto reset = Call("POST", "/api/admin/resetPassword", {Auth(root)}, R"({"id":3,"password":"reset-pw"})");
  ASSERT_EQ(Code(reset), 0) << reset;
  EXPECT_EQ(Call("GET", "/api/user/me", {Auth(before_reset)}), kEnded);

  auto login = Login("viewer", "reset-pw");
  ASSERT_EQ(Code(login), 0) << login;
  const std::string before_disable(login.at("data").at("token").as_string());
  auto edit = [&](int status) {
    return Call("POST", "/api/admin/userEdit", {Auth(root)},
                R"({"id":3,"role_id":3,"user_name":"viewer","status":)" + std::to_string(status) + "}");
  };
  ASSERT_EQ(Code(edit(2)), 0);
  EXPECT_EQ(Msg(Call("GET", "/api/user/me", {Auth(before_disable)})), "账号已被禁用");
  ASSERT_EQ(Code(edit(1)), 0);
  EXPECT_EQ(Call("GET", "/api/user/me", {Auth(before_disable)}), kEnded) << "enabling again revives no token";
  EXPECT_EQ(Code(Login("viewer", "reset-pw")), 0);
  EXPECT_EQ(Code(Call("GET", "/api/user/me", {Auth(root)})), 0);
}

// Rounds of login, profile read and logout, each request on a connection of its own sent once
// the answer before it came, are stored in the order sent. A successful login's record carries
// its administrator, a failed one's none; the ended token keeps its id.
TEST_F(AdminLogin, RecordsAreStoredInTheOrderTheOperatorActed) {
  Start();
  constexpr int kRounds = 20;
  std::vector<std::pair<std::string, std::int64_t>> expected;  // path, admin_id
  std::string ended;
  for (int i = 0; i < kRounds; ++i) {
    const std::string token = TokenOf("ops");
    ASSERT_EQ(Code(Call("GET", "/api/user/me", {Auth(token)})), 0);
    ASSERT_EQ(Code(Call("POST", "/api/user/logout", {Auth(token)})), 0);
    expected.insert(expected.end(), {{"/api/user/login", 2}, {"/api/user/me", 2}, {"/api/user/logout", 2}});
    ended = token;
  }
  EXPECT_NE(Code(Login("ops", "wrong")), 0);
  EXPECT_EQ(Call("GET", "/api/user/me", {Auth(ended)}), kEnded);
  expected.insert(expected.end(), {{"/api/user/login", 0}, {"/api/user/me", 2}});

  testsupport::JetStreamAdmin stream;
  const std::string name = backend.Get("NATS_STREAM");
  ASSERT_TRUE(stream.WaitForMessages(name, expected.size(), 20s)) << process->Output();
  std::vector<std::pair<std::string, std::int64_t>> stored;
  std::string last_timestamp;
  for (const std::string& body : stream.Bodies(name)) {
    auto r = boost::json::parse(body).as_object();
    stored.emplace_back(r.at("path").as_string(), r.at("admin_id").as_int64());
    std::string timestamp(r.at("timestamp").as_string());
    EXPECT_LE(last_timestamp, timestamp);
    last_timestamp = timestamp;
  }
  EXPECT_EQ(stored, expected);
}

// A login holds no token: a statement of its chain that fails answers busy and
// names no database user, host or schema, whose text stays in the main log; nothing is counted
// against the address, and once the table is back the login works.
TEST_F(AdminLogin, AFailedStatementTellsTheLoginNothingOfTheDatabase) {
  Start();
  struct Case {
    const char* table;
    const char* answer;
  } cases[] = {
      {"admin_users", R"({"code":40001,"msg":"服务器繁忙，请稍后重试"})"},  // the account's read
      {"admin_sessions", R"({"code":40001,"msg":"服务器繁忙，请稍后重试"})"},  // the session's rows
  };
  const std::string from = "203.0.113.9";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.table);
    AdminSql(std::string("RENAME TABLE ") + c.table + " TO " + c.table + "_away");
    for (int i = 0; i < 12; ++i) EXPECT_EQ(Login("admin", "admin-pw", from), boost::json::parse(c.answer)) << i;
    EXPECT_TRUE(process->WaitForOutput(std::string(c.table) + "' doesn't exist", 5s)) << process->Output();
    AdminSql(std::string("RENAME TABLE ") + c.table + "_away TO " + c.table);
    EXPECT_EQ(Code(Login("admin", "admin-pw", from)), 0);
  }
}

TEST_F(AdminLogin, TwelveFailuresFromOneAddressBanItForAnHour) {
  Start();
  const std::string from = "203.0.113.7";
  for (int i = 1; i <= 12; ++i) EXPECT_EQ(Msg(Login("viewer", "wrong", from)), kWrong) << "attempt " << i;
  auto banned = Login("viewer", "viewer-pw", from);
  EXPECT_EQ(banned, boost::json::parse(R"({"code":40001,"msg":"账号已被禁止登录"})"));
  EXPECT_EQ(Msg(Login("nobody", "x", from)), "账号已被禁止登录");
  // Other addresses are not held up.
  EXPECT_EQ(Code(Login("viewer", "viewer-pw", "198.51.100.9")), 0);
  EXPECT_EQ(Code(Login("viewer", "viewer-pw")), 0);
}

// Every login whose password was checked is recorded; those refused before a check (a banned
// address, a form that doesn't bind) keep to their address's rate of anonymous records.
TEST_F(AdminLogin, LoginsRefusedBeforeTheirCheckKeepToTheAddressesRateOfRecords) {
  Start();
  const std::string guesser = "203.0.113.30", malformed = "203.0.113.31";
  for (int i = 1; i <= 12; ++i) ASSERT_EQ(Msg(Login("viewer", "wrong", guesser)), kWrong) << i;
  constexpr int kRefused = 100;
  // The rate's seconds are the steady clock's whole seconds: the flood's first to its last.
  const std::int64_t first = testsupport::SteadySecond();
  for (int i = 0; i < kRefused; ++i) {
    ASSERT_EQ(Msg(Login("viewer", "viewer-pw", guesser)), "账号已被禁止登录");
    ASSERT_EQ(Code(Call("POST", "/api/user/login", {"X-Forwarded-For: " + malformed}, R"({"user_name":""})")), 40001);
  }
  const std::int64_t seconds = testsupport::SteadySecond() - first;
  ASSERT_EQ(Code(Login("viewer", "viewer-pw", "198.51.100.40")), 0);

  // The records are stored in the order of their answers: the last login's comes last.
  testsupport::JetStreamAdmin stream;
  const std::string name = backend.Get("NATS_STREAM");
  std::vector<std::string> bodies;
  testsupport::WaitFor([&] {
    bodies = stream.Bodies(name);
    return !bodies.empty() && boost::json::parse(bodies.back()).at("admin_id").as_int64() == 3;
  }, 20s);
  ASSERT_FALSE(bodies.empty());
  ASSERT_EQ(boost::json::parse(bodies.back()).at("admin_id").as_int64(), 3) << process->Output();
  int checked = 0, banned = 0, unbound = 0;
  for (const std::string& body : bodies) {
    auto r = boost::json::parse(body).as_object();
    const std::string ip(r.at("access_ip").as_string()), data(r.at("data").as_string());
    if (ip == guesser && data.find(kWrong) != std::string::npos) ++checked;
    else if (ip == guesser) ++banned;
    else if (ip == malformed) ++unbound;
  }
  EXPECT_EQ(checked, 12);
  const int rate = static_cast<int>(plindor::middleware::kAnonymousRecordsPerAddress) * static_cast<int>(seconds + 1);
  for (int kept : {banned, unbound}) {
    EXPECT_GE(kept, 1);
    EXPECT_LE(kept, std::min(rate, kRefused));
  }
}

TEST_F(AdminLogin, ForwardedAddressesCountOnlyFromTheListedProxies) {
  // The proxy is on another host: this test's loopback connection is no proxy, so what it
  // forwards is ignored and every attempt counts against its own address.
  backend.Set("ADMIN_TRUSTED_PROXIES", "192.0.2.10, 198.51.100.0/24");
  Start();
  for (int i = 1; i <= 12; ++i) Login("viewer", "wrong", "203.0.113.20" + std::to_string(i % 3));
  EXPECT_EQ(Msg(Login("viewer", "viewer-pw", "198.51.100.9")), "账号已被禁止登录");
  EXPECT_EQ(Msg(Login("viewer", "viewer-pw")), "账号已被禁止登录");
}

TEST_F(AdminLogin, AProxyListThatIsNoAddressEndsStartUp) {
  backend.Set("ADMIN_TRUSTED_PROXIES", "10.0.0.1, proxy.internal");
  process = backend.Start();
  auto status = process->Wait(30s);
  ASSERT_TRUE(status.has_value()) << process->Output();
  EXPECT_NE(*status, 0);
  EXPECT_NE(process->Output().find("ADMIN_TRUSTED_PROXIES: not an address or range: \"proxy.internal\""),
            std::string::npos)
      << process->Output();
}

TEST_F(AdminLogin, SuccessClearsTheCountAndLoginFormLimitsHold) {
  Start();
  const std::string from = "203.0.113.8";
  for (int i = 0; i < 11; ++i) Login("ops", "wrong", from);
  EXPECT_EQ(Code(Login("ops", "ops-pw", from)), 0);
  for (int i = 0; i < 11; ++i) EXPECT_EQ(Msg(Login("ops", "wrong", from)), kWrong);
  EXPECT_EQ(Code(Login("ops", "ops-pw", from)), 0);

  auto too_long = Login("ops", std::string(41, 'p'));
  EXPECT_EQ(Code(too_long), 40001) << too_long;
  AdminSql("UPDATE admin_users SET status = 0 WHERE id = 2");
  EXPECT_EQ(Msg(Login("ops", "ops-pw")), "账号已被禁用");
}

TEST_F(AdminLogin, PasswordChangeNeedsTheOldPassword) {
  Start();
  const std::string token = TokenOf("viewer");  // a role without permissions: the route is open to all
  auto wrong = Call("POST", "/api/admin/updatePassword", {Auth(token)},
                    R"({"oldPassword":"not-it","newPassword":"next-pw"})");
  EXPECT_EQ(wrong, boost::json::parse(R"({"code":40001,"msg":"老密码不正确"})"));
  EXPECT_EQ(Code(Login("viewer", "viewer-pw")), 0);

  auto same = Call("POST", "/api/admin/updatePassword", {Auth(token)},
                   R"({"oldPassword":"viewer-pw","newPassword":"viewer-pw"})");
  EXPECT_EQ(same.at("error"), "新老密码不能一样");

  auto changed = Call("POST", "/api/admin/updatePassword", {Auth(token)},
                      R"({"oldPassword":"viewer-pw","newPassword":"next-pw"})");
  EXPECT_EQ(Code(changed), 0) << changed;
  EXPECT_EQ(Msg(Login("viewer", "viewer-pw")), kWrong);
  EXPECT_EQ(Code(Login("viewer", "next-pw")), 0);
}

}  // namespace
}  // namespace admintest
