// The operators' websocket of the real binary: the token check, the administrator's account at
// connect and at every frame, heartbeats and the live player query through the NATS game-server
// double.
#include "plindor/platform/processors.hpp"
#include "plindor/schema/apply.hpp"
#include "plindor/schema/query/query.hpp"
#include "plindor/utility/token.hpp"
#include "tests/support/backend.hpp"
#include "tests/support/gm_server.hpp"
#include "tests/support/http_client.hpp"
#include "tests/support/session_token.hpp"
#include "tests/support/tcp_proxy.hpp"
#include "tests/support/thread_names.hpp"
#include "tests/support/wait.hpp"
#include "tests/support/ws_client.hpp"

#include <boost/json/parse.hpp>
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <set>

namespace {

using namespace std::chrono_literals;
using testsupport::WsClient;

// Administrator rows: 42 and 45 enabled, 43 disabled, 44 deleted.
constexpr std::int64_t kAdmin = 42;
constexpr std::int64_t kDisabled = 43;
constexpr std::int64_t kDeleted = 44;
constexpr std::int64_t kOther = 45;

std::int64_t HubNow() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}


std::string Failure(const std::string& msg) {
  return R"({"type":2,"id":0,"code":41001,"msg":")" + msg + R"(","cid":""})";
}

class WsHub : public ::testing::Test {
 protected:
  void SetUp() override {
    auto game = plindor::orm::Open(game_.dsn());
    ASSERT_TRUE(game);
    for (const std::string& ddl : plindor::schema::SchemaFor(plindor::query::kGame))
      ASSERT_TRUE(plindor::orm::DB(*game).Exec(ddl));
    game_db_ = *game;
    auto admin = plindor::orm::Open(admin_.dsn());
    ASSERT_TRUE(admin);
    for (const std::string& ddl : plindor::schema::SchemaFor(plindor::query::kAdmin))
      ASSERT_TRUE(plindor::orm::DB(*admin).Exec(ddl));
    ASSERT_TRUE(plindor::orm::DB(*admin).Exec(
        "INSERT INTO admin_users (id, role_id, user_name, status, deleted_at) VALUES "
        "(42, 1, 'admin42', 1, NULL), (43, 1, 'admin43', 2, NULL), (44, 1, 'admin44', 1, NOW(3)), "
        "(45, 1, 'admin45', 1, NULL)"));
    admin_db_ = *admin;
    backend_.Set("ADMIN_MYSQL_DSN", AdminDsn());
    backend_.Set("MYSQL_MORVA_DSN", game_.dsn());
    backend_.Set("MYSQL_MORVA_SLAVE_DSN", game_.dsn());
    Configure();
    process_ = backend_.Start();
    ASSERT_TRUE(backend_.WaitServing()) << process_->Output();
  }
  void TearDown() override {
    if (process_) process_->Stop();
  }

  // The administrator database as the back end reaches it.
  virtual std::string AdminDsn() { return admin_.dsn(); }
  // Further settings of the back end, before it starts.
  virtual void Configure() {}

  // A login token with a session of its own, as a login makes it.
  std::string HubTokenOf(std::int64_t id, std::int64_t issued = HubNow(), const std::string& key = "test-secret") {
    return testsupport::SessionToken(admin_db_, id, issued, key);
  }

  std::unique_ptr<WsClient> Console(const std::string& token, bool in_query = false) {
    auto c = std::make_unique<WsClient>();
    std::vector<std::pair<std::string, std::string>> headers;
    std::string target = "/ws";
    if (in_query) target += "?authorization=" + token;
    else if (!token.empty()) headers.emplace_back("authorization", token);
    EXPECT_TRUE(c->Connect(backend_.port(), target, headers)) << c->error();
    return c;
  }
  void AddPlayer(std::int64_t playerid, std::int64_t line) {
    ASSERT_TRUE(plindor::orm::DB(game_db_).Exec("INSERT INTO player_attr (playerid, line) VALUES (?, ?)", playerid, line));
  }
  // The ids of the consoles registered so far, from the back end's log, once `want` of them are
  // there (or the wait ran out).
  std::vector<std::string> Sids(std::size_t want = 0) {
    if (want > 0) process_->WaitForOutputCount("新用户接入ws, sid:", want, 10s);
    std::string out = process_->Output();
    std::vector<std::string> sids;
    std::regex sid("新用户接入ws, sid:([0-9]+)");
    for (auto it = std::sregex_iterator(out.begin(), out.end(), sid); it != std::sregex_iterator(); ++it)
      sids.push_back((*it)[1]);
    return sids;
  }

  void AdminSql(const std::string& sql) { ASSERT_TRUE(plindor::orm::DB(admin_db_).Exec(sql)); }

  testsupport::BackendDir backend_;
  std::unique_ptr<testsupport::Process> process_;

 protected:
  testsupport::TempDatabase game_{"ws_game"};
  testsupport::TempDatabase admin_{"ws_admin"};
  plindor::orm::HandlePtr game_db_;
  plindor::orm::HandlePtr admin_db_;
};

std::string Heartbeat(WsClient& c) {
  if (!c.Send(R"({"type":1})")) return "<not sent>";
  return c.Read().value_or("<none>");
}

TEST_F(WsHub, AConsoleWithoutAValidTokenIsClosedAndNeverRegistered) {
  const std::string cases[] = {
      "",
      HubTokenOf(kAdmin, HubNow(), "another-secret"),
      HubTokenOf(kAdmin, HubNow() - 31 * 24 * 3600),  // expired
      "not.a.token",
  };
  for (const auto& token : cases) {
    SCOPED_TRACE(token);
    auto c = Console(token);
    (void)c->Send(R"({"type":1})");
    EXPECT_TRUE(c->WaitClosed(5s));
  }
  EXPECT_TRUE(Sids().empty());
  // The closes can reach the test before the back end's log lines reach its output.
  EXPECT_TRUE(process_->WaitForOutput("没有登录", 5s)) << process_->Output();
  EXPECT_TRUE(process_->WaitForOutput("token.ParseToken:", 5s)) << process_->Output();

  auto plain = testsupport::Request(backend_.port(), "GET", "/ws");
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->status, 400);
  EXPECT_TRUE(process_->WaitForOutput("upgrade:", 5s)) << process_->Output();
  // A client's refusal is a warning, never an error line.
  const std::string out = process_->Output();
  for (std::string_view form : {"没有登录", "token.ParseToken:", "upgrade:"}) {
    std::size_t at = out.find(form);
    ASSERT_NE(at, std::string::npos) << form;
    std::size_t start = out.rfind('\n', at) + 1;
    EXPECT_NE(out.substr(start, at - start).find("WARN"), std::string::npos) << out.substr(start, at - start + 40);
  }
}

TEST_F(WsHub, AConsoleOfADisabledOrDeletedAdministratorIsClosedAndNeverRegistered) {
  for (std::int64_t admin : {kDisabled, kDeleted, std::int64_t{99}}) {
    SCOPED_TRACE(admin);
    auto c = Console(HubTokenOf(admin));
    (void)c->Send(R"({"type":1})");
    EXPECT_FALSE(c->Read(1s));
    EXPECT_TRUE(c->WaitClosed(5s));
  }
  EXPECT_TRUE(Sids().empty());
  EXPECT_TRUE(process_->WaitForOutput("拒绝接入ws admin_id:43, 原因:账号已被禁用", 5s)) << process_->Output();
  EXPECT_TRUE(process_->WaitForOutput("拒绝接入ws admin_id:44, 原因:record not found", 5s)) << process_->Output();
  EXPECT_TRUE(process_->WaitForOutput("拒绝接入ws admin_id:99, 原因:record not found", 5s)) << process_->Output();
}

// An open console is judged by its administrator's row as it is at each frame: disabling or
// deleting the account cuts it off at its next heartbeat, and nobody else's.
TEST_F(WsHub, AnOpenConsoleIsClosedAtItsNextFrameOnceItsAdministratorIsDisabledOrDeleted) {
  auto other = Console(HubTokenOf(kOther));
  ASSERT_EQ(Heartbeat(*other), R"({"type":1, "pong":1})");
  struct Case {
    std::string change, why;
  } cases[] = {
      {"UPDATE admin_users SET status = 2 WHERE id = 42", "账号已被禁用"},
      {"UPDATE admin_users SET status = 1, deleted_at = NOW(3) WHERE id = 42", "record not found"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.change);
    AdminSql("UPDATE admin_users SET status = 1, deleted_at = NULL WHERE id = 42");
    auto c = Console(HubTokenOf(kAdmin));
    ASSERT_EQ(Heartbeat(*c), R"({"type":1, "pong":1})");
    AdminSql(k.change);
    ASSERT_TRUE(c->Send(R"({"type":1})"));
    EXPECT_FALSE(c->Read(2s));
    EXPECT_TRUE(c->WaitClosed(5s));
    EXPECT_TRUE(process_->WaitForOutput("admin_id:42, 原因:" + k.why, 5s)) << process_->Output();
    EXPECT_EQ(Heartbeat(*other), R"({"type":1, "pong":1})");
  }
}

TEST_F(WsHub, HeartbeatsAreAnsweredWithThePong) {
  for (bool in_query : {false, true}) {
    auto c = Console(HubTokenOf(kAdmin), in_query);
    ASSERT_TRUE(c->Send(R"({"type":1})"));
    EXPECT_EQ(c->Read().value_or("<none>"), R"({"type":1, "pong":1})");
    ASSERT_TRUE(c->Send(R"({"type":1,"data":"ignored"})"));
    EXPECT_EQ(c->Read().value_or("<none>"), R"({"type":1, "pong":1})");
  }
  EXPECT_EQ(Sids(2).size(), 2u);
}

// A frame longer than any console sends (here as long as the websocket library takes by itself)
// closes its connection with "message too big" and one line, and nobody else's.
TEST_F(WsHub, AFramePastTheLimitClosesItsConsoleWith1009) {
  auto other = Console(HubTokenOf(kOther));
  ASSERT_EQ(Heartbeat(*other), R"({"type":1, "pong":1})");
  auto c = Console(HubTokenOf(kAdmin));
  ASSERT_EQ(Heartbeat(*c), R"({"type":1, "pong":1})");
  std::string frame = R"({"type":2,"data":")";
  frame += std::string((16 << 20) - frame.size() - 2, '1') + R"("})";
  ASSERT_TRUE(c->Send(frame)) << c->error();
  EXPECT_TRUE(c->WaitClosed(10s));
  EXPECT_EQ(c->close_code(), 1009) << c->error();
  EXPECT_TRUE(process_->WaitForOutput("admin_id:42: websocket: message past 65536 bytes, closed with 1009", 5s))
      << process_->Output();
  EXPECT_EQ(process_->Output().find("ws收到消息"), std::string::npos) << "the frame was handled";
  EXPECT_EQ(Heartbeat(*other), R"({"type":1, "pong":1})");
  EXPECT_EQ(Heartbeat(*Console(HubTokenOf(kAdmin))), R"({"type":1, "pong":1})");
}

TEST_F(WsHub, APlayerQueryGoesToThePlayersGameServerAndFailuresComeBack) {
  int answering = testsupport::UniqueServerId(), garbled = testsupport::UniqueServerId(),
      absent = testsupport::UniqueServerId();
  testsupport::GmServer game({"gm" + std::to_string(answering), "gm" + std::to_string(garbled)});
  game.SetHandler([garbled](const testsupport::GmCall& call) {
    if (call.subject == "gm" + std::to_string(garbled)) return testsupport::GmAnswer::Reply("not json");
    return testsupport::GmServer::DefaultAnswer(call);
  });
  AddPlayer(7001, answering);
  AddPlayer(7002, garbled);
  AddPlayer(7003, absent);

  auto c = Console(HubTokenOf(kAdmin));
  auto ask = [&](const std::string& data) {
    EXPECT_TRUE(c->Send(R"({"type":2,"data":")" + data + R"("})"));
    return c->Read().value_or("<none>");
  };
  EXPECT_EQ(ask("abc"), Failure("用户查询失败.."));
  EXPECT_EQ(ask("0"), Failure("用户查询失败.."));
  EXPECT_EQ(ask("7999"), Failure("用户查询失败 GetDBByUserId:用户不存在"));
  EXPECT_EQ(ask("7002").rfind(R"({"type":2,"id":0,"code":41001,"msg":"用户查询失败 nats Unmarshal出错:)", 0), 0u);
  EXPECT_EQ(ask("7003").rfind(R"({"type":2,"id":0,"code":41001,"msg":"用户查询失败 nats查询出错:)", 0), 0u);

  // A query that the game server answers goes through the GM reply queue and its listener back
  // to this console.
  ASSERT_TRUE(c->Send(R"({"type":2,"data":"7001"})"));
  ASSERT_TRUE(game.WaitForCalls(2));
  auto sids = Sids(1);
  ASSERT_EQ(sids.size(), 1u);
  auto calls = game.Calls();
  const auto& call = calls.back();
  EXPECT_EQ(call.subject, "gm" + std::to_string(answering));
  EXPECT_EQ(call.method.value_or(""), "GmPlayer");
  EXPECT_EQ(boost::json::parse(call.body),
            boost::json::parse(R"({"msgId":"qu:)" + sids[0] + R"(:7001","userId":7001,"operatorId":42})"));
  auto push = c->Read();
  ASSERT_TRUE(push);
  auto msg = boost::json::parse(*push).as_object();
  EXPECT_EQ(msg.at("type"), 2);
  EXPECT_EQ(msg.at("code"), 0);
  EXPECT_EQ(msg.at("msg"), "null");
  EXPECT_EQ(msg.at("cid").as_string(), sids[0]);
  ASSERT_TRUE(c->Send(R"({"type":1})"));
  EXPECT_EQ(c->Read().value_or("<none>"), R"({"type":1, "pong":1})");
}

// Every thread of a back end that serves a console shows what it does (the table of
// docs/threads.md): the engine's workers apart from the console's pools, each as many as its rule
// gives, and no other name than the table's. The NATS client's threads, which the library starts,
// keep the process's name.
// ThreadSanitizer's runtime runs a thread of its own, which keeps the process's name.
#if defined(__SANITIZE_THREAD__)
constexpr int kSanitizerThreads = 1;
#else
constexpr int kSanitizerThreads = 0;
#endif

// The table of docs/threads.md: each name in backticks of its first column, with the text of its
// "how many" column.
std::map<std::string, std::string> DocumentedThreads() {
  std::ifstream in(std::string(PLINDOR_SOURCE_DIR) + "/docs/threads.md");
  std::map<std::string, std::string> rows;
  std::regex row(R"(^\| `([a-z-]+)`[^|]*\| ([^|]*)\|)");
  std::smatch m;
  for (std::string line; std::getline(in, line);)
    if (std::regex_search(line, m, row)) rows[m[1]] = m[2];
  return rows;
}

// The count a row of the table gives as a plain number ("16 (...)", "1, on first use"), if it
// gives one; "1 per log" and "1.5 per processor" are rules, not counts.
std::optional<int> DocumentedCount(const std::string& cell) {
  std::smatch m;
  if (!std::regex_search(cell, m, std::regex(R"(^([0-9]+)(?![0-9.]| per ))"))) return std::nullopt;
  return std::stoi(m[1]);
}

TEST_F(WsHub, EveryThreadOfTheBackEndIsNamedAfterWhatItDoes) {
  auto c = Console(HubTokenOf(kAdmin));
  ASSERT_EQ(Heartbeat(*c), R"({"type":1, "pong":1})");  // the check pool
  ASSERT_TRUE(c->Send(R"({"type":2,"data":"abc"})"));   // the request pool
  EXPECT_EQ(c->Read().value_or("<none>"), Failure("用户查询失败.."));
  // An administrator's request: its record is published and acknowledged.
  auto me = testsupport::Request(backend_.port(), "GET", "/api/user/me", {"authorization: " + HubTokenOf(kAdmin)});
  ASSERT_TRUE(me) << process_->Output();

  const int io = static_cast<int>(plindor::UsableProcessors() + plindor::UsableProcessors() / 2);
  testsupport::WaitForThreads(process_->pid(), "console-request", 8);
  auto seen = testsupport::WaitForThreads(process_->pid(), "nats-acks", 1);
  std::string table;
  for (const auto& [name, n] : seen) table += name + " " + std::to_string(n) + "\n";
  // The counts that follow a rule rather than a number of the table.
  const std::map<std::string, int> by_rule = {{"http-io", io}, {"http-help", io - 1}};
  for (const auto& [name, count] : by_rule) EXPECT_EQ(seen[name], count) << name << "\n" << table;
  // The main log's writer and rotation, and the access log's once it has a line.
  for (const char* name : {"log-writer", "log-rotate"}) {
    EXPECT_GE(seen[name], 1) << name << "\n" << table;
    EXPECT_LE(seen[name], 2) << name << "\n" << table;
  }

  // Every thread is in the table; each the table counts shows that count, unless the table says
  // it comes with work this test does not do and none came.
  const std::map<std::string, std::string> documented = DocumentedThreads();
  ASSERT_TRUE(documented.contains("http-worker")) << "docs/threads.md not read";
  for (const auto& [name, n] : seen) EXPECT_TRUE(documented.contains(name)) << name << " is not in docs/threads.md";
  const std::regex later("on first use|from the first|while ");
  for (const auto& [name, cell] : documented) {
    if (by_rule.contains(name)) continue;
    std::optional<int> count = DocumentedCount(cell);
    int n = seen.contains(name) ? seen.at(name) : 0;
    if (n == 0 && std::regex_search(cell, later)) continue;
    if (name == "plindor") n -= kSanitizerThreads;
    if (count) EXPECT_EQ(n, *count) << name << ": docs/threads.md says \"" << cell << "\"\n" << table;
    else EXPECT_GT(n, 0) << name << "\n" << table;
  }
  // The NATS library's own threads are named apart; the main thread alone keeps the process name
  // (with ThreadSanitizer's own background thread beside it in that build).
  EXPECT_EQ(seen["plindor"], 1 + kSanitizerThreads) << table;
}

// The back end reaches its administrator database through a loopback proxy that can stall it.
class WsHubStalledAdminDb : public WsHub {
 protected:
  std::string AdminDsn() override {
    std::string dsn = admin_.dsn();
    const std::string port = ":" + std::to_string(testsupport::kMysqlPort) + ")";
    dsn.replace(dsn.find(port), port.size(), ":" + std::to_string(proxy_.port()) + ")");
    return dsn;
  }
  testsupport::TcpProxy proxy_{testsupport::kMysqlPort};
};

// A stall of the administrator database is no refused account: consoles whose checks wait it out
// are answered once it answers again, and a check whose read fails gets the failure as its
// answer while the console stays open. Four consoles, each checked beside the others.
TEST_F(WsHubStalledAdminDb, ConsolesOutliveAStallOfTheAdministratorDatabase) {
  std::vector<std::unique_ptr<WsClient>> consoles;
  for (std::int64_t admin : {kAdmin, kAdmin, kOther, kOther}) {
    consoles.push_back(Console(HubTokenOf(admin)));
    ASSERT_EQ(Heartbeat(*consoles.back()), R"({"type":1, "pong":1})");
  }

  // Held, then let go: every heartbeat sent meanwhile is answered.
  proxy_.SetHold(testsupport::TcpProxy::Hold::kBoth);
  for (auto& c : consoles) ASSERT_TRUE(c->Send(R"({"type":1})"));
  for (auto& c : consoles) EXPECT_FALSE(c->Read(300ms));
  proxy_.SetHold(testsupport::TcpProxy::Hold::kNothing);
  for (auto& c : consoles) EXPECT_EQ(c->Read(10s).value_or("<none>"), R"({"type":1, "pong":1})");

  // Held, its connections lost and the server still silent: each waiting check fails (its read
  // is lost, the read again finds no server within the connect time-out) and says so.
  proxy_.SetHold(testsupport::TcpProxy::Hold::kBoth);
  for (auto& c : consoles) ASSERT_TRUE(c->Send(R"({"type":1})"));
  ASSERT_TRUE(proxy_.WaitForWaiting(consoles.size(), 60s)) << "not every check reached the database";
  proxy_.Cut(testsupport::TcpProxy::Hold::kBoth);
  const std::string failed = R"({"type":1,"id":0,"code":402,"msg":"管理员账号读取失败:)";
  // Each check waits out at least one connect time-out (5 s); on a quiet machine of two
  // processors the last is answered after 15 s.
  for (auto& c : consoles) EXPECT_EQ(c->Read(60s).value_or("<none>").substr(0, failed.size()), failed);
  proxy_.SetHold(testsupport::TcpProxy::Hold::kNothing);
  for (auto& c : consoles) {
    EXPECT_FALSE(c->closed());
    EXPECT_EQ(Heartbeat(*c), R"({"type":1, "pong":1})");
  }
  EXPECT_TRUE(process_->WaitForOutput("读取管理员账号时数据库出错, 保持ws sid:", 5s)) << process_->Output();
  EXPECT_EQ(process_->Output().find("管理员账号不可用"), std::string::npos) << process_->Output();
}

// Behind a front proxy on this host, as nginx passes websockets: every connection comes from
// 127.0.0.1 (a trusted proxy by default) and names its client in X-Forwarded-For.
class WsHubBehindProxy : public WsHub {
 protected:
  void Configure() override {
    backend_.Set("ADMIN_CONSOLES_PER_ACCOUNT", "2");
    backend_.Set("ADMIN_CONNECTIONS_PER_ADDRESS", "3");  // the proxy's own: 24
  }
  std::unique_ptr<WsClient> Through(const std::string& client, const std::string& token) {
    auto c = std::make_unique<WsClient>();
    if (!c->Connect(backend_.port(), "/ws", {{"X-Forwarded-For", client}, {"authorization", token}})) return nullptr;
    return c;
  }
};

// One account holds only its bound of consoles: a further one gets in and the oldest is closed,
// saying why. One client of the proxy holds only one address's bound of websockets: a further
// handshake of it is refused (503) while the proxy's other clients, another account's console and
// a ping, are served; once it closes one it is served again.
TEST_F(WsHubBehindProxy, OneAccountAndOneClientOfTheProxyHoldOnlyTheirShare) {
  const std::string a = "198.51.100.7", b = "198.51.100.8", pong = R"({"type":1, "pong":1})";
  const std::string mine = HubTokenOf(kAdmin), theirs = HubTokenOf(kOther);
  std::vector<std::unique_ptr<WsClient>> consoles;
  for (int i = 0; i < 3; ++i) {
    consoles.push_back(Through(a, mine));
    ASSERT_TRUE(consoles.back());
    ASSERT_EQ(Heartbeat(*consoles.back()), pong) << i;
  }
  ASSERT_TRUE(consoles[0]->WaitClosed(5s));
  EXPECT_EQ(consoles[0]->close_code(), 1008);
  EXPECT_EQ(consoles[0]->close_reason(), "同一账号最多2个控制台，最早打开的已关闭");
  const std::vector<std::string> sids = Sids(3);
  ASSERT_EQ(sids.size(), 3u);
  EXPECT_TRUE(process_->WaitForOutput("同一账号的控制台已达上限2个, 关闭最早的ws sid:" + sids[0] + ", admin_id:42", 5s))
      << process_->Output();
  EXPECT_EQ(Heartbeat(*consoles[1]), pong);

  // Client a holds two consoles of one account and one of another: its address's bound. The
  // closed console's place comes back once its close is done.
  std::unique_ptr<WsClient> third;
  ASSERT_TRUE(testsupport::WaitFor([&] { return (third = Through(a, theirs)) != nullptr; }, 10s));
  ASSERT_EQ(Heartbeat(*third), pong);
  EXPECT_FALSE(Through(a, theirs));
  EXPECT_FALSE(Through(a, mine));
  EXPECT_TRUE(process_->WaitForOutput("http: websocket handshakes through a trusted proxy refused: " + a, 5s))
      << process_->Output();

  auto other = Through(b, theirs);
  ASSERT_TRUE(other);
  EXPECT_EQ(Heartbeat(*other), pong);
  testsupport::Connection ping(backend_.port());
  ASSERT_TRUE(ping.Send("GET /api/ping HTTP/1.1\r\nHost: x\r\nX-Forwarded-For: 198.51.100.9\r\n\r\n"));
  auto answer = ping.Read(10s);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 200);
  for (auto* c : {consoles[1].get(), consoles[2].get(), third.get()}) EXPECT_EQ(Heartbeat(*c), pong);

  third->End(WsClient::Leave::kCloseFrame);
  std::unique_ptr<WsClient> again;
  EXPECT_TRUE(testsupport::WaitFor([&] { return (again = Through(a, theirs)) != nullptr; }, 10s));
  if (again) {
    EXPECT_EQ(Heartbeat(*again), pong);
  }
}

}  // namespace
