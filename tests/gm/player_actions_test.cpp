// The GM actions on one player against the game-server double on the real NATS server and the
// local game and login databases.
#include "plindor/gm/player_actions.hpp"

#include "plindor/config/connections.hpp"
#include "plindor/config/nats.hpp"
#include "plindor/forms/bounds.hpp"
#include "plindor/gm/rpc_share/reply_queue.hpp"
#include "plindor/schema/model/routing.hpp"
#include "plindor/schema/model/user_account.hpp"
#include "tests/support/gm_game_databases.hpp"
#include "tests/support/gm_server.hpp"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>

namespace plindor::gm_services {
namespace {

using namespace std::chrono_literals;
using testsupport::GmAnswer;
using testsupport::GmCall;
namespace bj = boost::json;
namespace r = rpc_share;

// Runs the grant, gift, account deletion and account opening calls against a game-server double
// and real databases, and checks both what is sent and what is left behind. A successful grant
// produces one request on the player's server subject, then one LogChan entry whose MsgID finds
// the readable text in MsgMap. LogChan and MsgMap are shared by the tests in the process, so
// entries and texts are taken out again before the next case counts them. Refused calls must send
// and queue nothing, while failed exchanges send but queue nothing. Account opening has a smaller
// fixture steered by two environment variables.
constexpr std::int64_t kOperator = 42;

class PlayerActions : public testsupport::GmGameDatabases {
 protected:
  void SetUp() override {
    GmGameDatabases::SetUp();
    Drain();
    // Set again for each test because FailedExchangesQueueNothingAndLeaveNoText lowers the timeout
    // to 300ms and does not put it back.
    config::GmNats().SetRequestTimeout(10s);
  }
  void TearDown() override {
    Drain();
    GmGameDatabases::TearDown();
  }
  // TryReceive gives a false value once the queue is empty, so the loop ends without waiting. The
  // queue outlives the fixture, and a test that stops at an ASSERT can leave an entry which the
  // next test would take for its own.
  static void Drain() {
    while (r::LogChan.TryReceive()) {
    }
  }

  // A player on the double's server with an account in its own shard.
  std::int64_t Player(const std::string& openid = "o1@wx@extra") {
    std::int64_t id = NewPlayerId();
    // The account id is the last six digits of the player id, so player 12345678 gets account
    // 345678. The shard table below is chosen from this account id, not from the player id.
    std::int64_t acc = id % 1'000'000;
    AddPlayer(1, id, acc, server_);
    // The part of the openid between the first two @ signs is what the request must carry as
    // clientPlat: "o1@wx@extra" gives "wx".
    Sql(0, "INSERT INTO " + model::GetAccountTable(acc, "user_account") + " (accId, openid, password, sessionkey) VALUES (" +
               std::to_string(acc) + ", '" + openid + "', 'pw', 'sk')");
    return id;
  }
  // The double keeps the requests of earlier loop rows, so counting calls for one row needs this
  // filter and a new player per row. It searches the raw body text, which relies on there being no
  // space after the colon.
  std::vector<GmCall> CallsOf(std::int64_t user) {
    std::vector<GmCall> out;
    for (auto& c : game_.Calls())
      if (c.body.find("\"userId\":" + std::to_string(user)) != std::string::npos) out.push_back(c);
    return out;
  }

  // Must stay above game_, which builds its subject from this value: members are initialised in
  // the order they are declared.
  int server_ = testsupport::UniqueServerId();
  testsupport::GmServer game_{{"gm" + std::to_string(server_)}};
};

// A given list is sent as it stands. Without one, id is repeated count times, so 3001 with count 3
// gives [3001,3001,3001], and count 0 gives null rather than an empty array. The ids accepted here
// end in 001, and one refused id, such as 5002 beside 1001, rejects the whole list. -999 is
// refused although it lies one above a multiple of 1000; in C++ its remainder by 1000 is -999, not
// 1.
TEST_F(PlayerActions, EquipmentGrantsSendOneRequestWithTheExpandedList) {
  struct Case {
    std::vector<std::int64_t> equipments;
    std::int64_t id, count;
    // A name such as "X" switches the text to the set wording, where the count is the length of
    // the list, 3 for the three ids. In the other wording the id and count appear as they were
    // passed, even when a list was sent.
    std::string name;
    const char* sent;  // the "equipments" sent, or nullptr when refused
    const char* text;  // the readable text after the date-time
  } cases[] = {
      {{1001, 5001}, 0, 0, "", "[1001,5001]", ",GM为玩家[%d]添加装备[0],数量[0]"},
      {{}, 3001, 3, "", "[3001,3001,3001]", ",GM为玩家[%d]添加装备[3001],数量[3]"},
      {{}, 3001, 0, "", "null", ",GM为玩家[%d]添加装备[3001],数量[0]"},
      {{1001, 2001, 23001}, 0, 0, "X", "[1001,2001,23001]", ",GM为玩家[%d]添加装备套装[X],数量共计[3]件"},
      {{1001, 5002}, 0, 0, "", nullptr, nullptr},
      {{}, -999, 2, "", nullptr, nullptr},
      {{}, 1002, 1, "", nullptr, nullptr},
  };
  for (const auto& c : cases) {
    std::int64_t user = Player();
    SCOPED_TRACE(user);
    // The lambda is called at once so that the lock is released again before AddEquipment runs,
    // which has to store its text in the same map.
    std::size_t texts = [] { std::lock_guard l(r::MsgMapLock); return r::MsgMap.size(); }();
    auto done = AddEquipment(kOperator, user, c.id, c.count, c.name, c.equipments);
    if (!c.sent) {
      ASSERT_FALSE(done);
      EXPECT_EQ(done.error().message, "目前只能添加1级装备");
      EXPECT_TRUE(CallsOf(user).empty());
      EXPECT_FALSE(r::LogChan.TryReceive());
      // The map must be as large as before the call: a refused grant may not leave a text that no
      // reply would ever collect.
      std::lock_guard l(r::MsgMapLock);
      EXPECT_EQ(r::MsgMap.size(), texts);
      continue;
    }
    ASSERT_TRUE(done) << done.error().message;
    auto calls = CallsOf(user);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].subject, "gm" + std::to_string(server_));
    // The method name travels as the only header, so an additional header fails here as well.
    EXPECT_EQ(calls[0].header_keys, std::vector<std::string>{"method"});
    EXPECT_EQ(calls[0].method.value_or(""), "GmAddMaterial");
    auto body = bj::parse(calls[0].body).as_object();
    // Both sides are parsed, so spacing in the body does not matter.
    EXPECT_EQ(body.at("equipments"), bj::parse(c.sent));
    // at() throws when a key is absent, so the kinds that are not granted must be present as null,
    // not left out.
    EXPECT_TRUE(body.at("materials").is_null());
    EXPECT_TRUE(body.at("treasures").is_null());
    EXPECT_EQ(body.at("operatorId"), kOperator);
    EXPECT_EQ(body.at("clientPlat"), "wx");

    auto queued = r::LogChan.TryReceive();
    ASSERT_TRUE(queued);
    EXPECT_EQ(queued->MsgID, body.at("msgId").as_string());
    // Taking the text also removes it from the map, which keeps the size comparison of the next
    // refused row right.
    auto text = r::TakeMsgText(queued->MsgID);
    ASSERT_TRUE(text);
    // The player id is only known once the row runs, so it is filled in for the two characters of
    // %d here. The leading date-time is cut off because the clock is not fixed in this test.
    std::string tail = c.text;
    tail.replace(tail.find("%d"), 2, std::to_string(user));
    EXPECT_EQ(text->substr(19), tail) << *text;  // after "yyyy-mm-dd hh:mm:ss"
  }
}

// The largest count still fits the server's payload with the longest id; beyond it nothing is built.
TEST_F(PlayerActions, EquipmentCountsAreBoundedBeforeTheListIsBuilt) {
  // The largest 64-bit id that still ends in 001, the maximum being 9223372036854775807. With 19
  // digits per repeated entry it makes the longest possible list.
  constexpr std::int64_t kLongestId = 9223372036854775001;
  std::int64_t user = Player();
  ASSERT_TRUE(AddEquipment(kOperator, user, kLongestId, forms::kMaxRepeatedItems, "", {}));
  auto calls = CallsOf(user);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(bj::parse(calls[0].body).at("equipments").as_array().size(),
            static_cast<std::size_t>(forms::kMaxRepeatedItems));
  auto queued = r::LogChan.TryReceive();
  ASSERT_TRUE(queued);
  r::TakeMsgText(queued->MsgID);

  // One above the limit, then 10^12, then the largest 64-bit value. The larger two could not be
  // held in memory as a list, so the test can only finish if the count is checked first.
  for (std::int64_t count : {forms::kMaxRepeatedItems + 1, std::int64_t{1'000'000'000'000},
                             std::numeric_limits<std::int64_t>::max()}) {
    std::int64_t refused = Player();
    auto done = AddEquipment(kOperator, refused, 3001, count, "", {});
    ASSERT_FALSE(done) << count;
    EXPECT_NE(done.error().message.find("count"), std::string::npos) << done.error().message;
    EXPECT_TRUE(CallsOf(refused).empty());
    EXPECT_FALSE(r::LogChan.TryReceive());
  }
}

// Unlike for equipment, the count is neither expanded nor checked: 5, 0 and -3 each go out as one
// pair, for example {"1001":-3}. An operator of 0 and an openid without an @ are accepted too.
TEST_F(PlayerActions, MaterialGrantsSendTheOnePairWhateverTheCount) {
  for (std::int64_t count : {5, 0, -3}) {
    std::int64_t user = Player("noat");
    ASSERT_TRUE(AddMaterial(0, user, 1001, count));
    auto calls = CallsOf(user);
    ASSERT_EQ(calls.size(), 1u);
    auto body = bj::parse(calls[0].body).as_object();
    EXPECT_EQ(body.at("materials"), bj::parse(R"({"1001":)" + std::to_string(count) + "}"));
    EXPECT_TRUE(body.at("equipments").is_null());
    EXPECT_EQ(body.at("operatorId"), 0);
    EXPECT_EQ(body.at("clientPlat"), "");
    auto queued = r::LogChan.TryReceive();
    ASSERT_TRUE(queued);
    auto text = r::TakeMsgText(queued->MsgID);
    ASSERT_TRUE(text);
    EXPECT_NE(text->find(",GM为玩家[" + std::to_string(user) + "]添加材料[1001],数量[" + std::to_string(count) + "]"),
              std::string::npos);
  }
}

TEST_F(PlayerActions, PreparationFailuresComeFirstAndSendNothing) {
  std::int64_t no_account = NewPlayerId();
  // The player row exists but no row is inserted for account 777777, so this player passes the
  // player lookup and fails at the account.
  AddPlayer(1, no_account, 777777, server_);
  struct Case {
    // One row for each stage of the preparation: the id itself, the player row, then the account
    // row.
    std::int64_t user;
    const char* error;
  } cases[] = {{0, "playerId不能为空"}, {NewPlayerId(), "用户不存在"}, {no_account, "record not found"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.user);
    auto text = [](const Result<void>& r) { return r ? std::string("<ok>") : r.error().message; };
    // Id 1002 would be refused with its own message, as the equipment test shows. Getting the
    // player's error instead proves that the preparation runs before the equipment check.
    EXPECT_EQ(text(AddEquipment(kOperator, c.user, 1002, 1, "", {})), c.error);
    EXPECT_EQ(text(AddMaterial(kOperator, c.user, 1, 1)), c.error);
    EXPECT_EQ(text(AddCoin(kOperator, {.UserId = c.user, .Coin = 5, .GoodId = 1})), c.error);
  }
  EXPECT_TRUE(game_.Calls().empty());

  std::int64_t user = Player();
  // With a valid player AddCoin still ends in an error of its own and sends nothing, so the three
  // errors above must have been raised before it.
  auto coin = AddCoin(kOperator, {.UserId = user, .Coin = 5, .GoodId = 1});
  ASSERT_FALSE(coin);
  EXPECT_EQ(coin.error().message, "SendToWorld..");
  EXPECT_TRUE(game_.Calls().empty());
  EXPECT_FALSE(r::LogChan.TryReceive());
}

// The reply decides the result: errCode 0 and a JSON null both count as success, while errCode 7
// becomes an error that names the code.
TEST_F(PlayerActions, GiftsAreQueuedWithoutTextAndARefusalIsAnError) {
  struct Case {
    std::string reply;
    const char* error;
  } cases[] = {
      {R"({"errCode":0,"msgId":"x"})", nullptr},
      {"null", nullptr},
      {R"({"errCode":7,"msgId":"x"})", "游戏服拒绝发放礼包, errCode:7"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply);
    // The handler answers with the current row's reply, so it has to be replaced before that row's
    // AddGift sends its request.
    game_.SetHandler([&](const GmCall&) { return GmAnswer::Reply(c.reply); });
    std::int64_t user = Player();
    auto done = AddGift({.PlayerId = user, .GiftId = 66});
    if (c.error) {
      ASSERT_FALSE(done);
      EXPECT_EQ(done.error().message, c.error);
    } else {
      EXPECT_TRUE(done) << done.error().message;
    }
    auto calls = CallsOf(user);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].method.value_or(""), "GmSendGift");
    auto body = bj::parse(calls[0].body).as_object();
    // Only gift is read by name here; the size makes an unexpected further field fail too.
    EXPECT_EQ(body.size(), 3u);
    EXPECT_EQ(body.at("gift"), 66);
    // An entry is expected in all three rows, the refused one included, because the exchange
    // itself was completed. No text is found under its id, as gifts store none.
    auto queued = r::LogChan.TryReceive();
    ASSERT_TRUE(queued);
    EXPECT_FALSE(r::TakeMsgText(queued->MsgID));
  }
  auto zero = AddGift({.PlayerId = 0, .GiftId = 66});
  ASSERT_FALSE(zero);
  EXPECT_EQ(zero.error().message, "playerId不能为空");
}

TEST_F(PlayerActions, FailedExchangesQueueNothingAndLeaveNoText) {
  // Lets the row without an answer end quickly. The 5s bound below then shows that this value is
  // in force and not the fixture's 10s.
  config::GmNats().SetRequestTimeout(300ms);
  struct Case {
    GmAnswer answer;
    // Searched for inside the error message. The first letter of "imeout" is left out so that both
    // spellings, with T or t, match.
    const char* error_part;
  } cases[] = {
      {GmAnswer::Reply("not json"), ""},
      {GmAnswer::Never(), "imeout"},
  };
  for (const auto& c : cases) {
    game_.SetHandler([&](const GmCall&) { return c.answer; });
    std::int64_t user = Player();
    std::size_t texts = [] { std::lock_guard l(r::MsgMapLock); return r::MsgMap.size(); }();
    auto started = std::chrono::steady_clock::now();
    auto done = AddMaterial(kOperator, user, 1001, 1);
    ASSERT_FALSE(done);
    EXPECT_NE(done.error().message.find(c.error_part), std::string::npos) << done.error().message;
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
    // The request did go out, which separates these failures from the refusals that never reach
    // the server.
    EXPECT_EQ(CallsOf(user).size(), 1u);
    EXPECT_FALSE(r::LogChan.TryReceive());
    // Whatever was stored for the failed request must be gone again, since no queue entry remains
    // that would lead to it.
    std::lock_guard l(r::MsgMapLock);
    EXPECT_EQ(r::MsgMap.size(), texts);
  }
  // A server nobody serves fails at once.
  std::int64_t user = NewPlayerId();
  AddPlayer(1, user, 5, testsupport::UniqueServerId());
  // Account 5 belongs to shard 1. With its row in place the preparation succeeds, so the failure
  // comes from sending to a subject without a listener.
  Sql(0, "INSERT INTO user_account_1 (accId, openid) VALUES (5, 'x@wx')");
  EXPECT_FALSE(AddMaterial(kOperator, user, 1001, 1));
  EXPECT_FALSE(r::LogChan.TryReceive());
}

TEST_F(PlayerActions, DeleteAccountAsksTheLoginServerAndTextsTheAccount) {
  // Gives at least 1'000'000, above the six-digit accounts that Player() makes, so the digits are
  // long enough to recognise in a request body.
  std::int64_t acc = NewPlayerId() % 1'000'000'000 + 1'000'000;
  testsupport::GmServer login({"gmlogin"});
  // The subject holds no server id, so other runs on the same NATS server can use it too. The
  // predicate accepts only bodies that contain this test's account.
  login.SetFilter([acc](const GmCall& c) { return c.body.find(std::to_string(acc)) != std::string::npos; });
  Sql(0, "INSERT INTO " + model::GetAccountTable(acc, "user_account") + " (accId, openid) VALUES (" +
             std::to_string(acc) + ", 'del@wx')");

  ASSERT_TRUE(DeleteAccount(acc));
  auto calls = login.Calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].subject, "gmlogin");
  EXPECT_EQ(calls[0].method.value_or(""), "GmDelAccountId");
  auto body = bj::parse(calls[0].body).as_object();
  EXPECT_EQ(body.size(), 2u);
  EXPECT_EQ(body.at("accId"), acc);
  auto queued = r::LogChan.TryReceive();
  ASSERT_TRUE(queued);
  EXPECT_EQ(queued->MsgID, body.at("msgId").as_string());
  auto text = r::TakeMsgText(queued->MsgID);
  ASSERT_TRUE(text);
  EXPECT_EQ(text->substr(19), ",GM操作删除玩家账号[" + std::to_string(acc) + "]");

  auto text_of = [](const Result<void>& r) { return r ? std::string("<ok>") : r.error().message; };
  EXPECT_EQ(text_of(DeleteAccount(0)), "playerId不能为空");
  // No row was inserted for acc + 1, so the account lookup fails.
  EXPECT_EQ(text_of(DeleteAccount(acc + 1)), "账号不存在");
  EXPECT_EQ(login.Calls().size(), 1u);
}

// Starts each test in the state where opening is allowed: ADMIN_MODE is debug and the digest is
// well formed. The variables belong to the whole process, so they are removed afterwards and tests
// can change them freely in between.
class OpenAccountTest : public testsupport::GameDatabases {
 protected:
  void SetUp() override {
    GameDatabases::SetUp();
    setenv("ADMIN_MODE", "debug", 1);
    setenv("OPEN_ACCOUNT_PASSWORD_MD5", kDigest, 1);
  }
  void TearDown() override {
    unsetenv("ADMIN_MODE");
    unsetenv("OPEN_ACCOUNT_PASSWORD_MD5");
    GameDatabases::TearDown();
  }
  // error() may only be read when there is no value. Turning success into "<ok>" makes an
  // unexpected success show up as a plain text mismatch.
  static std::string Text(const std::expected<void, OpenAccountError>& r) {
    return r ? std::string("<ok>") : r.error().error.message;
  }
  // Has the accepted shape, 32 lowercase hexadecimal digits. The refused digests below differ from
  // it in case or in length.
  static constexpr const char* kDigest = "0123456789abcdef0123456789abcdef";
};

TEST_F(OpenAccountTest, OnlyADebugBackEndWithADigestOpensAccounts) {
  Sql(0, "INSERT INTO user_account_1 (accId, openid) VALUES (5, 'five@wx')");
  // Each row spoils one variable and keeps the other valid, so the message can only come from the
  // spoiled one. "Debug" shows that the mode is compared with regard to case.
  struct Case {
    const char* mode;
    const char* digest;
    const char* error;
  } cases[] = {
      {"release", kDigest, "正式服环境不允许该操作，请将联系服务端将账号数据拷贝至测试服！"},
      {nullptr, kDigest, "仅测试服(ADMIN_MODE=debug)允许该操作！"},
      {"Debug", kDigest, "仅测试服(ADMIN_MODE=debug)允许该操作！"},
      {"debug", nullptr, "OPEN_ACCOUNT_PASSWORD_MD5 必须是32位小写十六进制的MD5摘要！"},
      {"debug", "0123456789ABCDEF0123456789ABCDEF", "OPEN_ACCOUNT_PASSWORD_MD5 必须是32位小写十六进制的MD5摘要！"},
      {"debug", "0123456789abcdef", "OPEN_ACCOUNT_PASSWORD_MD5 必须是32位小写十六进制的MD5摘要！"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.mode ? c.mode : "<unset>") + " " + (c.digest ? c.digest : "<unset>"));
    // A null pointer means the variable is unset. OpenAccount sees each change, so it must read
    // the environment on every call and not keep an earlier value.
    c.mode ? setenv("ADMIN_MODE", c.mode, 1) : unsetenv("ADMIN_MODE");
    c.digest ? setenv("OPEN_ACCOUNT_PASSWORD_MD5", c.digest, 1) : unsetenv("OPEN_ACCOUNT_PASSWORD_MD5");
    auto r = OpenAccount(5);
    EXPECT_EQ(Text(r), c.error);
    // A refusal is not a write failure; AFailedUpdateIsAWriteFailure covers the opposite case.
    EXPECT_FALSE(r.error().write_failed);
  }
  // Account 5 exists throughout, so a refusal that came only after the update would show in this
  // row.
  auto t = query::Use(config::LDB()).UserAccount().Table("user_account_1");
  auto row = t.Where(t.AccID.Eq(5)).Take();
  ASSERT_TRUE(row);
  EXPECT_EQ(row->Account, "");  // still unopened
  EXPECT_EQ(row->Openid, "five@wx");
}

TEST_F(OpenAccountTest, TheAccountInItsShardGetsTheFourColumnsOnce) {
  // 7 lives in shard 3; 5 belongs in shard 1 and is only found misplaced in shard 2.
  Sql(0, "INSERT INTO user_account_3 (accId, openid, nickname, password) VALUES (7, 'seven@wx', 'keep', 'old')");
  Sql(0, "INSERT INTO user_account_2 (accId, openid) VALUES (5, 'misplaced@wx')");
  ASSERT_EQ(Text(OpenAccount(7)), "<ok>");
  auto t = query::Use(config::LDB()).UserAccount().Table("user_account_3");
  auto row = t.Where(t.AccID.Eq(7)).Take();
  ASSERT_TRUE(row);
  // The new name is "u" followed by the account id. Openid, account, platopenid and password are
  // replaced, while the nickname has to survive.
  EXPECT_EQ(row->Openid, "account@u7");
  EXPECT_EQ(row->Account, "u7");
  EXPECT_EQ(row->Platopenid, "u7");
  EXPECT_EQ(row->Password, kDigest);
  EXPECT_EQ(row->Nickname, "keep");

  // The first call filled the account column, so a second one is refused instead of overwriting
  // it.
  EXPECT_EQ(Text(OpenAccount(7)), "该玩家已存在账号！");
  EXPECT_EQ(Text(OpenAccount(5)), "账号不存在！");
}

TEST_F(OpenAccountTest, AFailedUpdateIsAWriteFailure) {
  Sql(0, "INSERT INTO user_account_1 (accId, openid) VALUES (9, 'nine@wx')");
  // The trigger rejects updates but leaves reads alone, so OpenAccount finds the account, passes
  // its checks and fails only at the write. SQLSTATE 45000 is MySQL's general state for errors
  // raised by the user, and its text must reach the caller.
  Sql(0, "CREATE TRIGGER refuse_open BEFORE UPDATE ON user_account_1 FOR EACH ROW "
         "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'refused by test'");
  auto r = OpenAccount(9);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().write_failed);
  EXPECT_NE(r.error().error.message.find("refused by test"), std::string::npos) << r.error().error.message;
}

}  // namespace
}  // namespace plindor::gm_services
