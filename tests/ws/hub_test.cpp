// The hub on a real engine with real websocket clients; connections are attached with the
// claims the test names and an account check the test controls (the token check and the
// administrator rows are tested against the binary).
#include "plindor/ws/hub.hpp"

#include "plindor/platform/http/engine.hpp"
#include "plindor/platform/log/counted.hpp"
#include "plindor/platform/log/format.hpp"
#include "plindor/platform/log/log.hpp"
#include "tests/support/process.hpp"
#include "tests/support/wait.hpp"
#include "tests/support/ws_client.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

namespace plindor::ws {
namespace {

using namespace std::chrono_literals;

std::int64_t NewAdminId() {
  static std::atomic<std::int64_t> next{1000};
  return ++next;
}

// The administrators the account check refuses, with why, how often it was asked about each,
// and those whose check waits until they are let go (a read stuck on a stalled database).
struct Accounts {
  std::mutex mu;
  std::condition_variable released;
  std::map<std::int64_t, utility::AccountRefusal> refused;  // under mu
  std::map<std::int64_t, int> asked;                        // under mu
  std::set<std::int64_t> held;                              // under mu

  void Refuse(std::int64_t admin, std::string why, bool read_failed = false, bool busy = false) {
    std::lock_guard l(mu);
    refused[admin] = {std::move(why), read_failed, busy};
  }
  void Allow(std::int64_t admin) {
    std::lock_guard l(mu);
    refused.erase(admin);
  }
  void Hold(std::int64_t admin) {
    std::lock_guard l(mu);
    held.insert(admin);
  }
  void Release(std::int64_t admin) {
    std::lock_guard l(mu);
    held.erase(admin);
    released.notify_all();
  }
  int Asked(std::int64_t admin) {
    std::lock_guard l(mu);
    return asked[admin];
  }
  utility::AccountVerdict Check(const utility::UserClaims& claims) {
    std::unique_lock l(mu);
    ++asked[claims.ID];
    released.wait(l, [&] { return !held.contains(claims.ID); });
    auto it = refused.find(claims.ID);
    if (it != refused.end()) return std::unexpected(it->second);
    return {};
  }
};
Accounts& accounts = *new Accounts;

// An engine serving GET /ws?admin=<id>, started.
std::unique_ptr<http::Engine> ConsoleEngine() {
  http::EngineOptions o;
  o.io_threads = 2;
  o.workers = 4;
  auto engine = std::make_unique<http::Engine>(o);
  engine->Handle("GET", "/ws", {[](http::Context& c) {
                   utility::UserClaims claims;
                   claims.ID = std::stoll(c.Query("admin"));
                   claims.UserName = "admin" + c.Query("admin");
                   c.Upgrade([claims](std::shared_ptr<http::WebSocket> conn) {
                     Attach(std::move(conn), claims, [](const utility::UserClaims& c) { return accounts.Check(c); });
                   });
                 }});
  EXPECT_TRUE(engine->Listen("127.0.0.1:0"));
  engine->Start();
  return engine;
}

// One engine for the whole program, and one broadcast loop.
class Hub : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static std::once_flag once;
    std::call_once(once, [] {
      engine_ = ConsoleEngine().release();
      std::thread(NotifyBoardCast).detach();
    });
  }
  void TearDown() override {
    SetClockForTest(nullptr);
    SetIdleLimitForTest({});
    SetConsolesPerAccount(kConsolesPerAccount);
  }

  // Connects `n` consoles of the administrator and waits until all are registered.
  std::vector<std::unique_ptr<testsupport::WsClient>> Consoles(std::int64_t admin, int n, int receive_buffer = 0) {
    std::vector<std::unique_ptr<testsupport::WsClient>> out;
    for (int i = 0; i < n; ++i) {
      out.push_back(std::make_unique<testsupport::WsClient>());
      EXPECT_TRUE(out.back()->Connect(engine_->Port(), "/ws?admin=" + std::to_string(admin), {}, receive_buffer))
          << out.back()->error();
    }
    EXPECT_TRUE(WaitFor([&] { return GetClientsByAdminId(admin).size() == static_cast<std::size_t>(n); }));
    return out;
  }

  static bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = 5s) {
    return testsupport::WaitFor(done, limit);
  }

  // The administrator's consoles were dropped on the server's side, and left the registry.
  static bool Gone(std::int64_t admin) {
    return WaitFor([&] { return GetClientsByAdminId(admin).empty(); });
  }

  static http::Engine* engine_;
};
http::Engine* Hub::engine_ = nullptr;

TEST_F(Hub, ConnectionsInOneInstantGetTheirOwnIdsAndCidReachesOnlyItsClient) {
  auto fixed = std::chrono::system_clock::now();
  SetClockForTest([fixed] { return fixed; });
  std::int64_t admin = NewAdminId();
  auto consoles = Consoles(admin, 2);
  auto registered = GetClientsByAdminId(admin);
  ASSERT_EQ(registered.size(), 2u);
  std::int64_t unit = std::chrono::duration_cast<std::chrono::nanoseconds>(fixed.time_since_epoch()).count() / 10'000;
  EXPECT_GE(registered[0]->Id, unit);
  EXPECT_NE(registered[0]->Id, registered[1]->Id);

  BoardCast.Send(Msg{.Type = 3, .Id = 1, .Code = 0, .Msg = "全部"});
  for (auto& c : consoles) EXPECT_EQ(c->Read().value_or("<none>"), R"({"type":3,"id":1,"code":0,"msg":"全部","cid":""})");

  // Ids in registry order; each console learns which is its own from the targeted pushes.
  for (const auto& target : registered) {
    std::string cid = std::to_string(target->Id);
    BoardCast.Send(Msg{.Type = 2, .Id = 9, .Code = 0, .Msg = "only", .CID = cid});
    int got = 0;
    for (auto& c : consoles) {
      if (auto m = c->Read(300ms)) {
        EXPECT_EQ(*m, R"({"type":2,"id":9,"code":0,"msg":"only","cid":")" + cid + R"("})");
        ++got;
      }
    }
    EXPECT_EQ(got, 1) << cid;
  }
  BoardCast.Send(Msg{.Type = 2, .Msg = "nobody", .CID = "123"});
  for (auto& c : consoles) EXPECT_FALSE(c->Read(300ms));
}

TEST_F(Hub, SendToAdminReachesEveryConsoleOfThatAdministrator) {
  std::int64_t admin = NewAdminId(), other = NewAdminId();
  auto mine = Consoles(admin, 2);
  auto theirs = Consoles(other, 1);
  SendToAdmin(admin, Msg{.Type = 91, .Id = 7, .Code = 0, .Msg = "应用[game]部署成功。远程服务器提示：ok"});
  for (auto& c : mine)
    EXPECT_EQ(c->Read().value_or("<none>"), R"({"type":91,"id":7,"code":0,"msg":"应用[game]部署成功。远程服务器提示：ok","cid":""})");
  EXPECT_FALSE(theirs[0]->Read(300ms));
  SendToAdmin(NewAdminId(), Msg{.Type = 90});  // nobody online: discarded
}

// Past its bound an account's new console gets in and its oldest is closed with 1008 saying why,
// out of the registry before the close; other accounts' consoles stay.
TEST_F(Hub, ANewConsolePastTheAccountsBoundClosesItsOldest) {
  SetConsolesPerAccount(2);
  std::int64_t admin = NewAdminId(), other = NewAdminId();
  auto theirs = Consoles(other, 2);
  auto mine = Consoles(admin, 2);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    const std::size_t oldest = static_cast<std::size_t>(round);
    mine.push_back(std::make_unique<testsupport::WsClient>());
    ASSERT_TRUE(mine.back()->Connect(engine_->Port(), "/ws?admin=" + std::to_string(admin)));
    ASSERT_TRUE(mine[oldest]->WaitClosed(5s));
    EXPECT_EQ(mine[oldest]->close_code(), 1008);
    EXPECT_EQ(mine[oldest]->close_reason(), ConsolesPastBound(2));
    auto held = GetClientsByAdminId(admin);
    ASSERT_EQ(held.size(), 2u);
    EXPECT_LT(held[0]->Id, held[1]->Id);  // oldest first
    for (std::size_t i = oldest + 1; i < mine.size(); ++i) {
      ASSERT_TRUE(mine[i]->Send(R"({"type":1})"));
      EXPECT_EQ(mine[i]->Read().value_or("<none>"), R"({"type":1, "pong":1})") << i;
    }
  }
  EXPECT_EQ(GetClientsByAdminId(other).size(), 2u);
  for (auto& c : theirs) EXPECT_FALSE(c->closed());
}

TEST_F(Hub, AConsoleThatStopsReadingIsDroppedWithoutHoldingUpTheOthers) {
  std::int64_t stalled_admin = NewAdminId(), admin = NewAdminId();
  auto stalled = Consoles(stalled_admin, 1, 4096);
  auto live = Consoles(admin, 1);
  const int n = 400;
  std::string big(128 * 1024, 'x');
  // Each push once the live console has the one before: its own queue never fills, while the
  // stalled one's does.
  int got = 0;
  for (int i = 0; i < n; ++i) {
    BoardCast.Send(Msg{.Type = 3, .Id = i, .Msg = big});
    if (!live[0]->Read(10s)) break;
    ++got;
  }
  EXPECT_EQ(got, n);
  // Dropped when its queue filled up, and out of the registry with it.
  EXPECT_TRUE(Gone(stalled_admin));
  BoardCast.Send(Msg{.Type = 3, .Msg = "after"});
  EXPECT_EQ(live[0]->Read().value_or(""), R"({"type":3,"id":0,"code":0,"msg":"after","cid":""})");
}

TEST_F(Hub, AHeartbeatKeepsAConsoleAndSilenceClosesItAtTheNextWriteWithACloseFrame) {
  auto t0 = std::chrono::system_clock::now();
  std::atomic<std::int64_t> offset{0};
  SetClockForTest([&] { return t0 + std::chrono::seconds(offset.load()); });
  std::int64_t admin = NewAdminId();
  auto consoles = Consoles(admin, 2);
  auto& beating = consoles[0];
  auto& silent = consoles[1];

  offset = 200;
  ASSERT_TRUE(beating->Send(R"({"type":1})"));
  EXPECT_EQ(beating->Read().value_or("<none>"), R"({"type":1, "pong":1})");
  EXPECT_EQ(std::string(kPong).size(), 20u);

  offset = 301;  // the silent one's last heartbeat, its connection, is 301 s old
  SendToAdmin(admin, Msg{.Type = 90, .Msg = "out"});
  EXPECT_EQ(beating->Read().value_or("<none>"), R"({"type":90,"id":0,"code":0,"msg":"out","cid":""})");
  EXPECT_FALSE(silent->Read(5s));
  EXPECT_TRUE(silent->closed());
  EXPECT_EQ(silent->close_code(), 1000) << silent->error();
  EXPECT_EQ(silent->close_reason(), "心跳超时");
}

TEST_F(Hub, AFrameThatIsNoRequestClosesTheConnectionWith1007) {
  for (const char* frame : {R"({"type":2,"data":5})",  // data must be a string
                            "not json"}) {
    SCOPED_TRACE(frame);
    std::int64_t admin = NewAdminId();
    auto consoles = Consoles(admin, 1);
    ASSERT_TRUE(consoles[0]->Send(frame));
    EXPECT_TRUE(consoles[0]->WaitClosed(5s));
    EXPECT_EQ(consoles[0]->close_code(), 1007) << consoles[0]->error();
    EXPECT_TRUE(Gone(admin));
  }
}

// Refused at connect, the console learns why: its account, a database that could not be read, or
// one too busy to read it in time, which it may try again shortly.
TEST_F(Hub, AnAdministratorTheAccountCheckRefusesIsNeverRegisteredAndToldWhy) {
  struct Case {
    const char* why;
    bool read_failed;
    bool busy;
    int code;
    const char* reason;
  } cases[] = {
      {"账号已被禁用", false, false, 1008, "账号已被禁用"},
      {"Error 1146 (42S02): Table 'admin_users' doesn't exist", true, false, 1011, "管理员账号读取失败"},
      {"服务器繁忙：数据库已6秒没有应答，请稍后重试", true, true, 1013, "服务器繁忙：数据库已6秒没有应答，请稍后重试"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.why);
    std::int64_t admin = NewAdminId();
    accounts.Refuse(admin, k.why, k.read_failed, k.busy);
    testsupport::WsClient c;
    ASSERT_TRUE(c.Connect(engine_->Port(), "/ws?admin=" + std::to_string(admin))) << c.error();
    EXPECT_TRUE(c.WaitClosed(5s));
    EXPECT_EQ(c.close_code(), k.code) << c.error();
    EXPECT_EQ(c.close_reason(), k.reason);
    EXPECT_EQ(accounts.Asked(admin), 1);
    EXPECT_TRUE(GetClientsByAdminId(admin).empty());
    SendToAdmin(admin, Msg{.Type = 90, .Msg = "never"});
    EXPECT_FALSE(c.Read(300ms));
  }
}

// Each frame is checked before it is handled: the first after the refusal closes the console
// unanswered, with 1008 and why, while the consoles of other administrators go on.
TEST_F(Hub, AConsoleIsDroppedAtItsFirstFrameAfterItsAdministratorIsRefused) {
  for (const char* frame : {R"({"type":1})", R"({"type":2,"data":"0"})"}) {
    SCOPED_TRACE(frame);
    std::int64_t admin = NewAdminId(), other = NewAdminId();
    auto consoles = Consoles(admin, 1);
    auto others = Consoles(other, 1);
    ASSERT_TRUE(consoles[0]->Send(frame));
    EXPECT_TRUE(consoles[0]->Read());  // a pong, or the failed query's push
    EXPECT_EQ(accounts.Asked(admin), 2);

    accounts.Refuse(admin, "登录已失效，请重新登录");
    ASSERT_TRUE(consoles[0]->Send(frame));
    EXPECT_FALSE(consoles[0]->Read(5s));
    EXPECT_TRUE(consoles[0]->closed());
    EXPECT_EQ(consoles[0]->close_code(), 1008) << consoles[0]->error();
    EXPECT_EQ(consoles[0]->close_reason(), "登录已失效，请重新登录");
    EXPECT_TRUE(Gone(admin));

    ASSERT_TRUE(others[0]->Send(R"({"type":1})"));
    EXPECT_EQ(others[0]->Read().value_or("<none>"), R"({"type":1, "pong":1})");
    SendToAdmin(other, Msg{.Type = 90, .Msg = "still"});
    EXPECT_EQ(others[0]->Read().value_or("<none>"), R"({"type":90,"id":0,"code":0,"msg":"still","cid":""})");
  }
}

// A check that could not read the account says nothing about it: the frame gets the failure,
// the console stays, and once the reads work again its frames are handled as before.
TEST_F(Hub, AFrameWhoseCheckCannotReadTheAccountIsAnsweredWithTheFailureAndTheConsoleStays) {
  std::int64_t admin = NewAdminId();
  auto consoles = Consoles(admin, 1);
  accounts.Refuse(admin, "Error 2013 (HY000): Lost connection to server during query", true);
  for (const char* frame : {R"({"type":1})", R"({"type":2,"data":"7"})"}) {
    ASSERT_TRUE(consoles[0]->Send(frame));
    auto type = std::string(frame).substr(8, 1);
    EXPECT_EQ(consoles[0]->Read().value_or("<none>"),
              R"({"type":)" + type +
                  R"(,"id":0,"code":402,"msg":"管理员账号读取失败:Error 2013 (HY000): Lost connection to server during query","cid":""})")
        << frame;
  }
  EXPECT_FALSE(consoles[0]->closed());
  EXPECT_FALSE(GetClientsByAdminId(admin).front()->IsBroken());
  accounts.Allow(admin);
  ASSERT_TRUE(consoles[0]->Send(R"({"type":1})"));
  EXPECT_EQ(consoles[0]->Read().value_or("<none>"), R"({"type":1, "pong":1})");
}

// Consoles whose checks wait on the database hold up nobody else's: a heartbeat of another
// console is answered meanwhile, and each waiting one is answered once its check returns.
TEST_F(Hub, AConsoleWhoseCheckWaitsHoldsUpNoOtherConsole) {
  std::vector<std::int64_t> stalled;
  std::vector<std::unique_ptr<testsupport::WsClient>> waiting;
  for (int i = 0; i < 4; ++i) {
    stalled.push_back(NewAdminId());
    for (auto& c : Consoles(stalled.back(), 1)) waiting.push_back(std::move(c));
    accounts.Hold(stalled.back());
    ASSERT_TRUE(waiting.back()->Send(R"({"type":1})"));
  }
  ASSERT_TRUE(WaitFor([&] {
    return std::all_of(stalled.begin(), stalled.end(), [](std::int64_t a) { return accounts.Asked(a) == 2; });
  })) << "every held check has started";
  std::int64_t free_admin = NewAdminId();
  auto free = Consoles(free_admin, 1);
  ASSERT_TRUE(free[0]->Send(R"({"type":1})"));
  EXPECT_EQ(free[0]->Read().value_or("<none>"), R"({"type":1, "pong":1})");
  for (std::int64_t a : stalled) accounts.Release(a);
  for (auto& c : waiting) EXPECT_EQ(c->Read().value_or("<none>"), R"({"type":1, "pong":1})");
}

TEST_F(Hub, AConnectionThatSendsNothingIsClosedByItsTimerWithACloseFrame) {
  SetIdleLimitForTest(300ms);
  std::int64_t admin = NewAdminId();
  auto consoles = Consoles(admin, 1);
  // No write happens: only the timer can notice.
  EXPECT_TRUE(consoles[0]->WaitClosed(10s));
  EXPECT_EQ(consoles[0]->close_code(), 1000) << consoles[0]->error();
  EXPECT_EQ(consoles[0]->close_reason(), "心跳超时");
  EXPECT_TRUE(Gone(admin));
}

// However a console leaves, it gives back its socket, its place among its address's connections
// (every console here comes from loopback) and its registry entry, without a broadcast to help.
TEST_F(Hub, EveryWayOutGivesBackTheSocketTheConnectionCountAndTheRegistryEntry) {
  using Leave = testsupport::WsClient::Leave;
  ASSERT_TRUE(WaitFor([] { return engine_->OpenConnections() == 0; }, 10s)) << "left by earlier tests";
  struct Case {
    const char* name;
    const char* frame;  // sent first, when any
    bool answered;      // the frame's answer is read before leaving
    std::optional<Leave> leave;  // none: the server closes it
    bool big_push = false;       // a write under way when the console leaves
  } cases[] = {
      {"an error answer, then a close frame", R"({"type":2,"data":"abc"})", true, Leave::kCloseFrame},
      {"an error answer, then the end of the stream", R"({"type":2,"data":"0"})", true, Leave::kEndOfStream},
      {"[], then the end of the stream at once", "[]", false, Leave::kEndOfStream},
      {"a bad frame, then a reset at once", R"({"type":3,"data":{"id":1}})", false, Leave::kReset},
      {"a bad frame, whose close frame is answered", "[]", false, std::nullopt},
      {"an unknown request, then a reset", R"({"type":7,"data":"x"})", false, Leave::kReset},
      {"a heartbeat, then the end of the stream", R"({"type":1})", true, Leave::kEndOfStream},
      {"nothing, then a close frame", nullptr, false, Leave::kCloseFrame},
      {"a reset while a long push is written", nullptr, false, Leave::kReset, true},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    const std::size_t sockets = testsupport::OpenSockets();
    std::int64_t admin = NewAdminId();
    {
      auto consoles = Consoles(admin, 1, k.big_push ? 4096 : 0);
      auto& c = *consoles[0];
      if (k.frame) {
        ASSERT_TRUE(c.Send(k.frame));
      }
      if (k.answered) {
        EXPECT_TRUE(c.Read());
      }
      if (k.big_push) SendToAdmin(admin, Msg{.Type = 90, .Msg = std::string(4 << 20, 'x')});
      if (k.leave) {
        c.End(*k.leave);
      } else {
        EXPECT_TRUE(c.WaitClosed(5s));  // and answers the close
        EXPECT_EQ(c.close_code(), 1007);
      }
    }
    EXPECT_TRUE(Gone(admin));
    EXPECT_TRUE(WaitFor([&] { return engine_->OpenConnections() == 0 && testsupport::OpenSockets() <= sockets; }, 10s))
        << engine_->OpenConnections() << " connections, " << testsupport::OpenSockets() << " sockets, "
        << sockets << " before";
  }
  // The address is still served.
  auto after = Consoles(NewAdminId(), 1);
  ASSERT_TRUE(after[0]->Send(R"({"type":1})"));
  EXPECT_EQ(after[0]->Read().value_or("<none>"), R"({"type":1, "pong":1})");
}

// A stopping engine ends its consoles: none stays registered or holds a socket of a stopped engine.
TEST_F(Hub, StoppingTheEngineEndsItsConsoles) {
  const std::size_t sockets = testsupport::OpenSockets();
  std::int64_t admin = NewAdminId();
  {
    auto engine = ConsoleEngine();
    testsupport::WsClient c;
    ASSERT_TRUE(c.Connect(engine->Port(), "/ws?admin=" + std::to_string(admin))) << c.error();
    ASSERT_TRUE(WaitFor([&] { return GetClientsByAdminId(admin).size() == 1; }));
    engine->Stop();
    EXPECT_TRUE(Gone(admin));
    EXPECT_EQ(engine->OpenConnections(), 0u);
    EXPECT_TRUE(c.WaitClosed(5s));
  }
  EXPECT_TRUE(WaitFor([&] { return testsupport::OpenSockets() <= sockets; }))
      << testsupport::OpenSockets() << " sockets, " << sockets << " before";
}

// Frames are handled in a request scope: what they log keeps to the rate of one form, the format
// of its line, so the frames of two consoles (whose lines differ in sid and data) share one budget
// and every line left out is counted under that format.
TEST_F(Hub, FramesOfTwoConsolesLogWithinTheRateOfOneForm) {
  testsupport::TempDir dir;
  log::SetupMain(log::Level::Debug, log::SinkOptions{log::RotateOptions{.path = dir / "main.log", .compress = false}, -1});
  // Frames of earlier tests in this second took from the form's budget, and what they left out
  // would be counted into this file.
  log::ResetCountsForTest();
  constexpr int kFrames = 300;
  std::vector<std::unique_ptr<testsupport::WsClient>> consoles;
  for (int i = 0; i < 2; ++i)
    for (auto& c : Consoles(NewAdminId(), 1)) consoles.push_back(std::move(c));
  auto started = std::chrono::steady_clock::now();
  for (int i = 0; i < kFrames; ++i)
    for (auto& c : consoles) ASSERT_TRUE(c->Send(R"({"type":5,"data":")" + std::to_string(i) + std::string(200, 'x') + R"("})"));

  const std::string form = "ws收到消息 sid:{}, admin_id:{}, 请求数据: {}";
  const std::string counted = " × " + log::QuoteValue(form);
  auto tally = [&](const std::string& text) {
    int kept = 0;
    for (std::size_t at = 0; (at = text.find("] ws收到消息 sid:", at)) != std::string::npos; ++at) ++kept;
    std::uint64_t left = 0;
    for (std::size_t at = 0; (at = text.find(counted, at)) != std::string::npos; at += counted.size()) {
      std::size_t from = text.find_last_not_of("0123456789", at - 1) + 1;
      left += std::stoull(text.substr(from, at - from));
    }
    return std::pair{kept, left};
  };
  std::string file;
  ASSERT_TRUE(WaitFor(
      [&] {
        log::Flush();
        file = testsupport::ReadFile(dir / "main.log");
        auto [kept, left] = tally(file);
        return kept + left == 2u * kFrames;
      },
      30s))
      << file;
  auto seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started).count();
  auto [kept, left] = tally(file);
  EXPECT_GE(kept, 10);
  EXPECT_LE(kept, 10 * (seconds + 2)) << file;
  EXPECT_GT(left, 0u);
}

// However a console ends or misbehaves (a reset while a push is written to it, the end of its
// stream, a frame past the limit, a bad frame), the main log holds no error line: none is the
// back end's fault.
TEST_F(Hub, AConsolesOwnEndingWritesNoErrorLine) {
  using Leave = testsupport::WsClient::Leave;
  testsupport::TempDir dir;
  log::SetupMain(log::Level::Debug, log::SinkOptions{log::RotateOptions{.path = dir / "main.log", .compress = false}, -1});
  log::ResetCountsForTest();
  struct Case {
    const char* name;
    std::optional<std::string> frame;
    std::optional<Leave> leave;
    bool big_push = false;
    int close_code = 0;  // the server closes it with this code
  } cases[] = {
      {"a reset while a long push is written", std::nullopt, Leave::kReset, true},
      {"the end of the stream while a long push is written", std::nullopt, Leave::kEndOfStream, true},
      {"a reset, idle", std::nullopt, Leave::kReset},
      {"a close frame", std::nullopt, Leave::kCloseFrame},
      {"a frame past the limit", std::string(http::kMaxWebSocketMessage + 1, 'x'), std::nullopt, false, 1009},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    std::int64_t admin = NewAdminId();
    auto consoles = Consoles(admin, 1, k.big_push ? 4096 : 0);
    auto& c = *consoles[0];
    if (k.frame) {
      ASSERT_TRUE(c.Send(*k.frame));
    }
    if (k.big_push) SendToAdmin(admin, Msg{.Type = 90, .Msg = std::string(4 << 20, 'x')});
    if (k.leave) c.End(*k.leave);
    else {
      EXPECT_TRUE(c.WaitClosed(10s));
      EXPECT_EQ(c.close_code(), k.close_code);
    }
    EXPECT_TRUE(Gone(admin));
  }
  log::WriteCountsNow();
  log::Flush();
  std::string file = testsupport::ReadFile(dir / "main.log");
  EXPECT_EQ(file.find("ERRO"), std::string::npos) << file;
  const std::size_t too_big = file.find("closed with 1009 (message too big)");
  ASSERT_NE(too_big, std::string::npos) << file;
  const std::size_t line = file.rfind('\n', too_big);
  EXPECT_NE(file.substr(line == std::string::npos ? 0 : line, too_big - line).find("WARN"), std::string::npos) << file;
}

TEST(Messages, RequestsDecodeLikeTheConsolesSendThem) {
  struct Case {
    const char* frame;
    bool ok;
    std::int64_t type;
    const char* data;
  } cases[] = {
      {R"({"type":2,"data":"123"})", true, 2, "123"},
      {R"({"Type":1,"DATA":"x","other":[1]})", true, 1, "x"},
      {R"({"type":null})", true, 0, ""},
      {R"({"type":2,"data":123})", false, 0, ""},
      {R"({"type":"1"})", false, 0, ""},
      {R"({"type":1.5})", false, 0, ""},
      {R"([1])", false, 0, ""},
      {R"(not json)", false, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.frame);
    auto r = ParseReqMsg(c.frame);
    ASSERT_EQ(r.has_value(), c.ok);
    if (!r) continue;
    EXPECT_EQ(r->Type, c.type);
    EXPECT_EQ(r->Data, c.data);
  }
  const std::pair<const char*, std::int64_t> numbers[] = {
      {"123", 123}, {"+5", 5}, {"-7", -7}, {"abc", 0}, {"12a", 0}, {"", 0}, {" 1", 0}, {"99999999999999999999", 0}};
  for (const auto& [text, want] : numbers) EXPECT_EQ(NumberOrZero(text), want) << text;
  Msg with_extra{.Type = 3, .Extra = {{"k", 1}}};
  EXPECT_EQ(with_extra.Bytes(), R"({"type":3,"id":0,"code":0,"msg":"","cid":"","extra":{"k":1}})");
  EXPECT_EQ(ErrUserNotFound().Bytes(), R"({"type":2,"id":0,"code":41001,"msg":"用户查询失败..","cid":""})");
}

}  // namespace
}  // namespace plindor::ws
