// The chat ban against the game-server double on the real NATS server: the message it sends, the
// game's acceptance and refusal, and what each leaves in the log table and the reply queue.
#include "plindor/config/connections.hpp"
#include "plindor/config/nats.hpp"
#include "plindor/gm/rpc_share/reply_queue.hpp"
#include "plindor/gmdata/gmdata.hpp"
#include "plindor/service/accounts/user_account.hpp"
#include "tests/support/gm_game_databases.hpp"
#include "tests/support/gm_server.hpp"

#include <boost/json/parse.hpp>
#include <gtest/gtest.h>

#include <cstdlib>

namespace plindor::service {
namespace {

using namespace std::chrono_literals;
using testsupport::GmAnswer;
using testsupport::GmCall;
using testsupport::GmServer;
namespace r = rpc_share;

// Ties one player to a game-server double and a back-end database with the log table. The reply
// queue, the message texts, the server list and the request time-out are shared by the whole
// process, so the fixture resets what a test could inherit.
class ChatBan : public testsupport::GmGameDatabases {
 protected:
  void SetUp() override {
    GmGameDatabases::SetUp();
    auto h = orm::Open(backend_.dsn());
    ASSERT_TRUE(h);
    for (const std::string& ddl : schema::SchemaFor(query::kBackend)) ASSERT_TRUE(orm::DB(*h).Exec(ddl));
    config::Databases d;
    d.db = *h;
    d.login = config::LDB();
    d.games = config::GDBGroup();
    config::InstallDatabases(std::move(d));
    Drain();
    // Set for every test, because the refusal test lowers the shared time-out to 300 ms.
    config::GmNats().SetRequestTimeout(10s);
    player_ = NewPlayerId();
    // The row lies in game database 1 but carries the unique server number, the one the double is
    // named after.
    AddPlayer(1, player_, 1, server_);
  }
  void TearDown() override {
    Drain();
    gmdata::Servers.clear();
    GmGameDatabases::TearDown();
  }
  // Empties the shared queue so that a test sees only its own entries. The message texts are not
  // touched; tests that leave one take it out themselves.
  static void Drain() {
    while (r::LogChan.TryReceive()) {
    }
  }
  // Copies the text under the map's lock, so the result stays valid after the lock is released.
  // The entry stays in the map, and a missing one gives nullopt.
  static std::optional<std::string> TextOf(const std::string& msg_id) {
    std::lock_guard l(r::MsgMapLock);
    auto it = r::MsgMap.find(msg_id);
    if (it == r::MsgMap.end()) return std::nullopt;
    return it->second;
  }
  std::int64_t LogRows() {
    std::vector<std::int64_t> n;
    EXPECT_TRUE(orm::DB(config::DB()).Raw("SELECT COUNT(*) FROM admin_ban_user_log WHERE type = 4").Scan(n));
    // -1 means the count could not be read and can't be mistaken for an empty table.
    return n.empty() ? -1 : n.front();
  }

  // Must stay declared before game_: members are initialized in declaration order, and the
  // double's name is built from this number.
  int server_ = testsupport::UniqueServerId();
  testsupport::GmServer game_{{"gm" + std::to_string(server_)}};
  std::int64_t player_ = 0;

 private:
  testsupport::TempDatabase backend_{"chatban_db"};
};

TEST_F(ChatBan, AcceptedBanAndUnbanReachTheGameTheLogAndTheQueue) {
  // Two entries for the same server: the text must carry the name of the later one.
  gmdata::Servers = {{.ServerId = server_, .ServerName = "old"}, {.ServerId = server_, .ServerName = "东方"}};
  struct Case {
    std::int32_t ban;
    // The time the game must receive. Both calls pass 1'900'000'000, but lifting the ban sends 0.
    std::int64_t forbid_time;
    const char* msg;
    const char* text;
  } cases[] = {{1, 1'900'000'000, "Ban success", "被禁止聊天"}, {0, 0, "Unban success", "解除禁止聊天"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.msg);
    std::size_t before = game_.Calls().size();
    auto answer = UserAccount.BanUserChat(nullptr, player_, c.ban, 1'900'000'000, "spam");
    EXPECT_EQ(answer.code, 0) << answer.msg << answer.error;
    EXPECT_EQ(answer.msg, c.msg);
    ASSERT_EQ(game_.Calls().size(), before + 1);
    GmCall call = game_.Calls().back();
    EXPECT_EQ(call.method.value_or(""), "GmChatForbid");
    auto body = boost::json::parse(call.body);
    EXPECT_EQ(body.at("userId"), player_);
    EXPECT_EQ(body.at("forbidTime"), c.forbid_time);
    // This id links the three places: the message to the game, the queue entry and the stored text
    // must all carry it.
    std::string msg_id(body.at("msgId").as_string());

    auto queued = r::LogChan.TryReceive();
    ASSERT_TRUE(queued);
    EXPECT_EQ(queued->MsgID, msg_id);
    auto text = TextOf(msg_id);
    ASSERT_TRUE(text);
    EXPECT_NE(text->find("服务器[东方]的玩家[" + std::to_string(player_) + "]" + c.text), std::string::npos) << *text;
    r::TakeMsgText(msg_id);
  }
  EXPECT_EQ(LogRows(), 1);  // one row per player and kind
}

TEST_F(ChatBan, RefusedOrFailedBansLeaveNothingBehind) {
  std::string reply;
  // The handler reads reply by reference, so each assignment in the loop changes the next answer.
  game_.SetHandler([&reply](const GmCall& call) {
    if (reply.empty()) return GmServer::DefaultAnswer(call);
    return GmAnswer::Reply(reply);
  });
  struct Case {
    std::string reply;
    // A readable refusal reports the game's errCode, here 3; an errCode that is not a number
    // counts as a broken response.
    std::string msg;
  } cases[] = {{R"({"errCode":3,"msgId":"x"})", "游戏服拒绝禁止聊天, errCode:3"},
               {R"({"errCode":"no"})", "nats response err"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply);
    reply = c.reply;
    std::size_t before = game_.Calls().size();
    auto answer = UserAccount.BanUserChat(nullptr, player_, 1, 5, "spam");
    EXPECT_EQ(answer.code, 40001);
    EXPECT_EQ(answer.msg, c.msg);
    // The message did reach the game, so the missing text, queue entry and log row below are due
    // to its answer.
    ASSERT_EQ(game_.Calls().size(), before + 1);
    std::string msg_id(boost::json::parse(game_.Calls().back().body).at("msgId").as_string());
    EXPECT_FALSE(TextOf(msg_id));
    EXPECT_FALSE(r::LogChan.TryReceive());
  }
  EXPECT_EQ(LogRows(), 0);

  // No game server answers: the request error, and still nothing left.
  config::GmNats().SetRequestTimeout(300ms);
  // The double stays silent, so the call ends only through the shortened time-out.
  game_.SetHandler([](const GmCall&) { return GmAnswer::Never(); });
  auto lost = UserAccount.BanUserChat(nullptr, player_, 1, 5, "spam");
  EXPECT_EQ(lost.msg, "nats request err");
  EXPECT_EQ(LogRows(), 0);

  auto no_player = UserAccount.BanUserChat(nullptr, 0, 1, 5, "spam");
  EXPECT_EQ(no_player.msg, "参数错误");
  EXPECT_EQ(no_player.error, "playerid不能为空");
  // A player id of 0 is a parameter error, while an id that no database holds is a system error
  // with another code.
  auto unknown = UserAccount.BanUserChat(nullptr, NewPlayerId(), 1, 5, "spam");
  EXPECT_EQ(unknown.code, 50001);
  EXPECT_EQ(unknown.msg, "系统错误");
}

// Nothing fills the server list here, and a missing name must not stop the ban: only the text
// falls back to the placeholder.
TEST_F(ChatBan, AServerWithoutDesignEntryIsUnknownInTheText) {
  auto answer = UserAccount.BanUserChat(nullptr, player_, 1, 5, "spam");
  ASSERT_EQ(answer.code, 0) << answer.msg;
  std::string msg_id(boost::json::parse(game_.Calls().back().body).at("msgId").as_string());
  EXPECT_NE(TextOf(msg_id).value_or("").find("服务器[未知]"), std::string::npos);
  r::TakeMsgText(msg_id);
}

}  // namespace
}  // namespace plindor::service
