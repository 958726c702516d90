/*
 * Exercises the balance, settle and list calls of the settlement service with test databases on
 * one side and a scripted double of the payment platforms on the other. A typical test adds a
 * player, builds a client pointed at the double, optionally scripts the double's next replies,
 * then calls the service and compares three things: the JSON answer, the stored settlement rows
 * and the requests the double saw. Client, rows and double share state within a test, so scripts
 * must be set after any call that should get an ordinary reply. The later tests fix the clock or
 * insert rows by hand to make trade numbers, filters and ordering predictable.
 */
#include "plindor/service/payments/orders_settle.hpp"

#include "plindor/config/db.hpp"
#include "plindor/schema/model/orders_settle.hpp"
#include "plindor/schema/query/query.hpp"
#include "tests/support/game_databases.hpp"
#include "tests/support/pay_double.hpp"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <gtest/gtest.h>

#include <atomic>
#include <algorithm>
#include <functional>
#include <limits>
#include <map>
#include <regex>
#include <set>
#include <thread>

namespace plindor::service {
namespace {

using testsupport::PayDouble;
using testsupport::PayEndpoint;
using testsupport::PayStep;
using namespace std::chrono_literals;

// The double is a fixture member, and GoogleTest builds a new fixture object for each test, so its
// scripts, recorded requests and wallet start afresh. The tests count on that wallet starting at
// 1000.
class SettleTest : public testsupport::GameAndBackendDatabases {
 protected:
  // Both platforms' API and token hosts lead to the same double, so only the platform argument
  // decides which endpoints a client uses: empty reaches the Wx ones and "dy" the Dy ones. Tests
  // that predict trade numbers pass a clock; the others leave it empty.
  pay::Client NewClient(const std::string& platform = "", pay::TradeNumbers::Clock clock = {}) {
    std::map<std::string, std::string> m{
        {"ADMIN_PLATFORM", platform},  {"WXPAY_APPID", "wxapp"},        {"WXPAY_OFFERID", "offer"},
        {"WXPAY_MIDASSECRET", "midas-secret"}, {"DYPAY_APPID", "dyapp"},
        {"DYPAY_SECRET", "0123456789abcdef0123456789abcdef"}, {"WXPAY_API_HOST", platforms.url()},
        {"DYPAY_API_HOST", platforms.url()},  {"WXPAY_TOKEN_HOST", platforms.url()},
        {"DYPAY_TOKEN_HOST", platforms.url()}};
    // The settings map is captured by value because the client may read it after this function has
    // returned. A key that is not in the map reads as an empty string.
    return pay::Client([m](const std::string& k) { return m.contains(k) ? m.at(k) : std::string(); },
                       pay::Limits{.connect = 1000ms, .total = 300ms, .retry_wait = 1ms}, 1, std::move(clock));
  }

  // Rows come back in ascending id order, so back() is the settlement recorded last. A failed
  // query marks the test as failed but still returns an empty vector, on which back() or an index
  // would be undefined; hence the size assertions before rows are read.
  std::vector<model::OrdersSettle> Records() {
    auto q = query::Use(config::DB());
    auto t = q.OrdersSettle();
    auto rows = t.Order(t.ID).Find();
    EXPECT_TRUE(rows);
    return rows ? *rows : std::vector<model::OrdersSettle>{};
  }

  // Goes through the service's own serialisation, so the checks see the field names and types that
  // a caller of the API receives.
  static boost::json::value Json(const utility::Response& r) { return boost::json::parse(utility::ToJson(r)); }

  PayDouble platforms;
};

// Covers the answers of the balance call in turn: found on either platform, player missing, player
// without an openid, player unreadable, and platform errors with and without a message of their
// own.
TEST_F(SettleTest, BalanceAnswers) {
  std::int64_t player = NewPlayerId(), blank = NewPlayerId();
  AddPlayer(2, player, 1, 1, "p", "open-1");
  AddPlayer(1, blank, 2, 1, "q", "");
  for (const char* plat : {"", "dy"}) {
    pay::Client client = NewClient(plat);
    auto a = Json(OrderSettle.Balance(client, player));
    EXPECT_EQ(a.at("code").as_int64(), 0) << a;
    EXPECT_EQ(a.at("data").at("balance").as_int64(), 1000);
    EXPECT_EQ(a.at("data").at("openid").as_string(), "open-1");
    EXPECT_NE(a.at("data").at("userId").as_int64(), player);  // the row's own id
  }
  pay::Client client = NewClient();
  EXPECT_EQ(utility::ToJson(OrderSettle.Balance(client, NewPlayerId())), R"({"code":1,"msg":"未找到玩家"})");
  EXPECT_EQ(utility::ToJson(OrderSettle.Balance(client, blank)), R"({"code":1,"msg":"玩家未设置openid"})");
  // A player that cannot be read is the read's error, not a missing player, and nothing is paid.
  std::int64_t unread = NewPlayerId();
  AddPlayer(2, unread, 3, 2, "u", "open-3");
  // Moving the table away makes the read itself fail. It is moved back before anything is checked,
  // because the calls further down need to read players again.
  Sql(1, "RENAME TABLE player_attr TO player_attr_away");
  auto failed = Json(OrderSettle.Balance(client, unread));
  Sql(1, "RENAME TABLE player_attr_away TO player_attr");
  EXPECT_EQ(failed.at("code").as_int64(), 1) << failed;
  EXPECT_EQ(failed.at("msg").as_string(), "查询玩家失败") << failed;
  // The message was just matched in full without the table's name, so finding the name in the
  // whole answer shows that the cause of the failure is carried in another field.
  EXPECT_NE(boost::json::serialize(failed).find("player_attr"), std::string::npos) << failed;
  EXPECT_EQ(Json(OrderSettle.Balance(client, unread)).at("data").at("openid").as_string(), "open-3");
  // An error code in a readable reply passes the platform's own message on to the operator. The
  // HTTP 500 scripted next has no such message, so the service's general text is expected instead.
  platforms.Script(PayEndpoint::WxBalance, {PayStep{.errcode = 50000, .errmsg = "system busy"}});
  EXPECT_EQ(utility::ToJson(OrderSettle.Balance(client, player)), R"({"code":1,"msg":"system busy"})");
  platforms.Script(PayEndpoint::WxBalance, {PayStep{.status = 500}});
  EXPECT_EQ(utility::ToJson(OrderSettle.Balance(client, player)), R"({"code":1,"msg":"查询余额失败！"})");
}

TEST_F(SettleTest, InputChecksComeBeforeThePayment) {
  std::int64_t player = NewPlayerId();
  AddPlayer(1, player, 1, 1, "p", "open-1");
  pay::Client client = NewClient();
  struct Case {
    std::int64_t amount;
    std::string remark;
    std::string answer;
  };
  // The order of the checks shows in the rows that break two rules. With 1001 and an empty remark,
  // the complaint is about the wallet of 1000, not about the remark.
  std::vector<Case> cases{
      {0, "r", R"({"code":1,"msg":"平账余额必须大于0"})"},
      {-5, "r", R"({"code":1,"msg":"平账余额必须大于0"})"},
      {1001, "", R"({"code":1,"msg":"平账余额不能大于米大师余额"})"},  // the balance is checked first
      {10, "", R"({"code":1,"msg":"平账理由不能为空"})"},
      // Past what the record's remark holds, in characters: it would pay and leave no record.
      {10, std::string(513, 'r'), R"({"code":1,"msg":"平账理由不能超过512个字符"})"},
      {10, [] { std::string s; for (int i = 0; i < 513; ++i) s += "平"; return s; }(),
       R"({"code":1,"msg":"平账理由不能超过512个字符"})"},
      // Beyond the record's 32-bit column: refused before the wallet is read, never paid.
      {2147483648, "r", R"({"code":1,"msg":"balance超出范围：最大2147483647"})"},
      {3000000000, "r", R"({"code":1,"msg":"balance超出范围：最大2147483647"})"},
      {std::numeric_limits<std::int64_t>::max(), "r", R"({"code":1,"msg":"balance超出范围：最大2147483647"})"},
  };
  for (auto& c : cases) {
    forms::MsdSettleReq req{.UserId = player, .Balance = c.amount, .Remark = c.remark};
    EXPECT_EQ(utility::ToJson(OrderSettle.Settle(client, req, 1)), c.answer) << c.amount;
  }
  // The refusals must leave no trace: no payment request at the platform and, below, no settlement
  // row.
  EXPECT_TRUE(platforms.Seen(PayEndpoint::WxPay).empty());
  // Only the sum of balance reads and token fetches is compared, six in all for the nine refused
  // cases. A change that read the wallet for the out-of-range amounts too would push it higher.
  EXPECT_EQ(platforms.Seen(PayEndpoint::WxBalance).size() + platforms.Seen(PayEndpoint::WxToken).size(), 5u + 1u)
      << "no outside call for the refused amounts";
  EXPECT_TRUE(Records().empty());

  // The whole balance, with a remark of one blank, is paid.
  forms::MsdSettleReq req{.UserId = player, .Balance = 1000, .Remark = " "};
  EXPECT_EQ(Json(OrderSettle.Settle(client, req, 7)).at("code").as_int64(), 0);
  auto rows = Records();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].Status, 1);
  EXPECT_EQ(rows[0].CreatedBy, 7);
  EXPECT_EQ(rows[0].Balance, 1000);
  EXPECT_EQ(rows[0].UserID, player);
  EXPECT_EQ(rows[0].Openid, "open-1");
  EXPECT_TRUE(std::regex_match(rows[0].OrderSn, std::regex(R"(\d{14}999S\d+U\d+)"))) << rows[0].OrderSn;
  // The platform's reply is stored word for word. Its bill number is "B" followed by the trade
  // number sent, and its balance is 0 because all 1000 were paid out.
  EXPECT_EQ(rows[0].Response, R"({"errcode":0,"errmsg":"ok","bill_no":"B)" + rows[0].OrderSn +
                                  R"(","balance":0,"used_gen_amt":0})");
  EXPECT_EQ(rows[0].Error, "");

  // A remark of as many characters as the record holds is paid and recorded whole.
  platforms.balance = 5;
  std::string longest;
  // In UTF-8 this character takes three bytes, so the remark is 1536 bytes long and still
  // accepted. The limit of 512 therefore counts characters, and 513 of them were refused above.
  for (int i = 0; i < 512; ++i) longest += "平";
  forms::MsdSettleReq full{.UserId = player, .Balance = 5, .Remark = longest};
  EXPECT_EQ(utility::ToJson(OrderSettle.Settle(client, full, 7)), R"({"code":0,"msg":"OK"})");
  rows = Records();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1].Remark, longest);
}

TEST_F(SettleTest, FailedPaymentsAreAnsweredAndRecordedAsFailed) {
  std::int64_t player = NewPlayerId();
  AddPlayer(1, player, 1, 1, "p", "open-1");
  struct Case {
    const char* name;
    std::vector<PayStep> steps;
    // An empty answer or error means that the exact text is not compared. The code, the status and
    // a non-empty error in the row are still checked for that case.
    std::string answer;
    std::string error;
    bool has_response;
  };
  // Each delay of 600 ms outlasts the client's total limit of 300 ms. Three slow steps are
  // scripted so that the retries time out as well, which leaves no reply to store and makes
  // has_response false.
  std::vector<Case> cases{
      {"refused by the platform", {PayStep{.errcode = 90013, .errmsg = "余额不足"}},
       R"({"code":1,"msg":"余额不足"})", "余额不足", true},
      {"three timeouts", {PayStep{.delay = 600ms}, PayStep{.delay = 600ms}, PayStep{.delay = 600ms}}, "", "", false},
  };
  for (auto& c : cases) {
    pay::Client client = NewClient();
    client.QueryBalanceAndCheck(1, "open-1");  // holds a token from here on
    platforms.Script(PayEndpoint::WxPay, c.steps);
    forms::MsdSettleReq req{.UserId = player, .Balance = 5, .Remark = "fix"};
    auto a = Json(OrderSettle.Settle(client, req, 1));
    EXPECT_EQ(a.at("code").as_int64(), 1) << c.name;
    if (!c.answer.empty()) {
      EXPECT_EQ(boost::json::serialize(a), c.answer) << c.name;
    }
    // The cases add to the same table, so only the last row belongs to the case at hand.
    auto rows = Records();
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows.back().Status, 2) << c.name;
    if (!c.error.empty()) {
      EXPECT_EQ(rows.back().Error, c.error) << c.name;
    }
    EXPECT_FALSE(rows.back().Error.empty()) << c.name;
    EXPECT_EQ(!rows.back().Response.empty(), c.has_response) << c.name;
  }
  // A refused token refresh after a token code: the refresh error, with the reply kept.
  pay::Client client = NewClient();
  // The first token must be fetched before the scripts below are set. Otherwise that fetch would
  // use up the empty-token reply meant for the refresh that follows code 40001.
  client.QueryBalanceAndCheck(1, "open-1");
  platforms.Script(PayEndpoint::WxPay, {PayStep{.errcode = 40001, .errmsg = "bad token"}});
  platforms.Script(PayEndpoint::WxToken, {PayStep{.empty_token = true}});
  forms::MsdSettleReq req{.UserId = player, .Balance = 5, .Remark = "fix"};
  auto a = Json(OrderSettle.Settle(client, req, 1));
  EXPECT_EQ(boost::json::serialize(a), R"({"code":1,"msg":"no found AccessToken"})");
  auto rows = Records();
  EXPECT_EQ(rows.back().Status, 2);
  EXPECT_NE(rows.back().Response.find("40001"), std::string::npos);
}

// A payment the platform answered with a status other than 200 may have moved the currency: it
// is recorded as done (status 1, so that nothing invites paying it twice), with the platform's
// status in its error and the start of its body, every token masked, in its response; the
// operator is told to look on the platform, and the list shows the row as uncertain, where a
// confirmed payment, a failed one and an old row of unknown outcome (nothing kept) read as they are.
TEST_F(SettleTest, PaymentWithoutReplyIsRecordedAsUncertain) {
  std::int64_t player = NewPlayerId();
  AddPlayer(1, player, 1, 1, "p", "open-1");
  struct Case {
    std::string platform;
    PayEndpoint pay;
    int status;
  };
  // A string in the shape of a token that the client never held. Masking it shows that the service
  // does more than blank out the client's current token.
  const std::string jwt = "eyJhbGciOiJIUzI1NiJ9.eyJpZCI6MX0.c2lnbmF0dXJl";
  for (const Case& c : {Case{"", PayEndpoint::WxPay, 500}, Case{"dy", PayEndpoint::DyPay, 502}}) {
    SCOPED_TRACE(c.status);
    pay::Client client = NewClient(c.platform);
    client.QueryBalanceAndCheck(client.AdminPlatform(), "open-1");  // holds a token from here on
    // Read only after the balance query, since a new client holds no token and the test needs a
    // real value to plant in the reply body.
    const std::string token = c.pay == PayEndpoint::WxPay ? client.WxToken().token : client.DyToken().token;
    ASSERT_FALSE(token.empty());
    // The padding makes the body longer than the part that is kept, so the checks below cover both
    // the masking at its start and the cut at pay::kUnreadBodyKept.
    platforms.Script(c.pay, {PayStep{.status = c.status,
                                     .raw_body = "<html>failed for " + token + " in " + jwt + "</html>" +
                                                 std::string(10'000, 'x')}});
    forms::MsdSettleReq req{.UserId = player, .Balance = 5, .Remark = "fix"};
    EXPECT_EQ(utility::ToJson(OrderSettle.Settle(client, req, 3)),
              R"({"code":1,"msg":"米大师返回异常,请登录米大师平台确认是否操作成功！ "})");
    EXPECT_EQ(platforms.Seen(c.pay).size(), 1u) << "no second payment";
    auto rows = Records();
    ASSERT_FALSE(rows.empty());
    const model::OrdersSettle& row = rows.back();
    // The row says done although the operator was answered with code 1. The text in Error is what
    // sets it apart from a confirmed payment.
    EXPECT_EQ(row.Status, 1);
    EXPECT_EQ(row.Error, "支付平台返回HTTP " + std::to_string(c.status) + "，结果未知，请登录支付平台确认是否操作成功");
    EXPECT_TRUE(row.Response.starts_with("<html>failed for ****** in ******</html>xxx")) << row.Response.substr(0, 80);
    EXPECT_EQ(row.Response.size(), pay::kUnreadBodyKept);
    EXPECT_EQ(row.Balance, 5);
    EXPECT_EQ(row.CreatedBy, 3);
  }

  // No script is set this time, so the double confirms the payment and the row serves as the
  // certain one in the list below.
  pay::Client client = NewClient();
  forms::MsdSettleReq req{.UserId = player, .Balance = 5, .Remark = "fix"};
  ASSERT_EQ(Json(OrderSettle.Settle(client, req, 3)).at("code").as_int64(), 0);
  auto q = query::Use(config::DB());
  for (int status : {2, 1}) {  // a failed call, and a row of unknown outcome written before its answer was kept
    model::OrdersSettle r;
    r.Type = 1;
    r.UserID = player;
    r.OrderSn = "20240101000000999S" + std::to_string(status) + "U1";
    r.Status = status;
    r.Error = status == 2 ? "timed out" : "";
    // The list puts the newest first, so these rows need a current time to land after the three
    // settlements made above.
    r.CreatedAt = orm::Time::Now();
    ASSERT_TRUE(q.OrdersSettle().Create(r));
  }
  forms::OrderSettleListReq all{{.Page = 1, .PerPage = 10}};
  ASSERT_FALSE(all.Check());
  auto list = Json(OrderSettle.List(all)).at("data").at("list").as_array();
  std::vector<bool> shown;
  // The list is walked backwards to give the flags in the order in which the rows were written.
  for (auto it = list.rbegin(); it != list.rend(); ++it) shown.push_back(it->at("uncertain").as_bool());
  // Oldest first: the two unanswered payments, the confirmed one, the failed one, the old row.
  EXPECT_EQ(shown, (std::vector<bool>{true, true, false, false, true}));
}

// A client that holds no token yet: the platform's own token in its answer is masked in the
// settlement's row and in the list.
TEST_F(SettleTest, AnUnansweredPaymentOfAFreshClientKeepsNoTokenOfThePlatforms) {
  std::int64_t player = NewPlayerId();
  AddPlayer(1, player, 1, 1, "p", "open-1");
  // The client has not been given this value, so it cannot be masked by comparison with a known
  // token. It has to be recognised by its place in the reply, nested under data.
  const std::string token = "platform-own-token-0123456789";
  pay::Client client = NewClient();
  ASSERT_TRUE(client.WxToken().token.empty());
  platforms.Script(PayEndpoint::WxPay,
                   {PayStep{.status = 500, .raw_body = R"({"errcode":-1,"data":{"access_token":")" + token + R"("}})"}});
  forms::MsdSettleReq req{.UserId = player, .Balance = 5, .Remark = "fix"};
  EXPECT_EQ(Json(OrderSettle.Settle(client, req, 3)).at("code").as_int64(), 1);
  auto rows = Records();
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(rows.back().Response, R"({"errcode":-1,"data":{"access_token":"******"}})");
  forms::OrderSettleListReq all{{.Page = 1, .PerPage = 10}};
  ASSERT_FALSE(all.Check());
  const std::string list = boost::json::serialize(Json(OrderSettle.List(all)));
  // Finding the mask proves that the stored reply reaches the list at all. Without this, the check
  // that the token is absent would also pass on a list that leaves the reply out.
  EXPECT_NE(list.find("******"), std::string::npos) << list;
  EXPECT_EQ(list.find(token), std::string::npos) << list;
}

// Clicks that land together, for one player and for two, all within one second of the clock.
TEST_F(SettleTest, SimultaneousSettlementsNeverShareATradeNumber) {
  std::int64_t first = NewPlayerId(), second = NewPlayerId();
  AddPlayer(1, first, 1, 1, "p", "open-1");
  AddPlayer(2, second, 2, 1, "q", "open-2");
  const auto second_of_clicks = std::chrono::sys_days{std::chrono::year{2026} / 12 / 18} + 6h + 19min + 32s;
  // The clock stands still, so time alone cannot tell two settlements of one player apart; the
  // client has to give out distinct numbers itself. The lambda refers to a local variable, which
  // must outlive the client.
  pay::Client client = NewClient("", [&] { return second_of_clicks; });
  ASSERT_EQ(Json(OrderSettle.Balance(client, first)).at("code").as_int64(), 0);  // holds a token from here on

  constexpr int kEach = 4;
  std::vector<std::string> answers(2 * kEach);
  std::vector<std::thread> clicks;
  std::atomic<int> ready{0};
  for (int i = 0; i < 2 * kEach; ++i) {
    clicks.emplace_back([&, i] {
      // Each thread reports in and then spins until all eight have done so, which makes the calls
      // to Settle overlap instead of running one after another.
      ready.fetch_add(1);
      while (ready.load() < 2 * kEach) std::this_thread::yield();
      forms::MsdSettleReq req{.UserId = i % 2 ? second : first, .Balance = 10, .Remark = "double click"};
      // Each thread writes only its own slot of a vector sized beforehand, so no lock is needed.
      // The answers are read after the joins.
      answers[i] = utility::ToJson(OrderSettle.Settle(client, req, 1));
    });
  }
  for (auto& t : clicks) t.join();
  for (const auto& a : answers) EXPECT_EQ(a, R"({"code":0,"msg":"OK"})");

  auto rows = Records();
  ASSERT_EQ(rows.size(), 2u * kEach);
  std::set<std::string> numbers;
  for (const auto& r : rows) {
    EXPECT_EQ(r.Status, 1);
    // The platforms' form: local date and time, 999, S, the row id, U, seconds modulo 65536.
    EXPECT_TRUE(std::regex_match(r.OrderSn, std::regex(R"(20261218\d{6}999S\d+U\d+)"))) << r.OrderSn;
    numbers.insert(r.OrderSn);
  }
  EXPECT_EQ(numbers.size(), rows.size()) << "a trade number given twice";
  auto paid = platforms.Seen(PayEndpoint::WxPay);
  std::set<std::string> bills;
  for (const auto& p : paid) bills.insert(std::string(boost::json::parse(p.request.body).at("bill_no").as_string()));
  EXPECT_EQ(paid.size(), 2u * kEach);
  // The numbers sent to the platform must be the ones recorded. Equal sets, together with eight
  // requests and eight distinct numbers, mean one payment for each row.
  EXPECT_EQ(bills, numbers);
  // Each paid once: the wallet holds what is left after all of them.
  EXPECT_EQ(Json(OrderSettle.Balance(client, first)).at("data").at("balance").as_int64(), 1000 - 10 * 2 * kEach);
}

// Covers a clash that one client cannot prevent by itself, because the number was recorded by
// someone else. The stored rows have to be consulted before any money moves.
TEST_F(SettleTest, ANumberAlreadyRecordedIsRefusedBeforeThePlatformIsCalled) {
  std::int64_t player = NewPlayerId();
  AddPlayer(1, player, 1, 1, "p", "open-1");
  const auto now = std::chrono::sys_days{std::chrono::year{2026} / 12 / 18} + 6h + 19min + 32s;
  pay::Client client = NewClient("", [&] { return now; });
  auto balance = Json(OrderSettle.Balance(client, player));
  // Trade numbers are built from the player's row id, which the balance call returns as userId,
  // and not from the player id used in the request.
  std::int64_t row = balance.at("data").at("userId").as_int64();
  // What another back end recorded in this second for a player of the same row id.
  model::OrdersSettle other;
  other.Type = 1;
  // The owner differs from the player under test, so the refusal can only come from the equal
  // trade number.
  other.UserID = 99;
  other.OrderSn = pay::CreateOutTradeNo(row, now);
  other.Status = 1;
  other.CreatedAt = orm::Time::Now();
  ASSERT_TRUE(query::Use(config::DB()).OrdersSettle().Create(other));

  forms::MsdSettleReq req{.UserId = player, .Balance = 5, .Remark = "fix"};
  EXPECT_EQ(utility::ToJson(OrderSettle.Settle(client, req, 1)),
            R"({"code":1,"msg":"订单号)" + other.OrderSn + R"(已有结算记录，请稍后重试"})");
  EXPECT_TRUE(platforms.Seen(PayEndpoint::WxPay).empty());
  EXPECT_EQ(Records().size(), 1u) << "a refused settlement is not recorded";
  // The next click takes the next second's number and is paid.
  EXPECT_EQ(utility::ToJson(OrderSettle.Settle(client, req, 1)), R"({"code":0,"msg":"OK"})");
  auto rows = Records();
  ASSERT_EQ(rows.size(), 2u);
  // The clock has not moved, yet the number is that of one second later. The refused attempt used
  // up its second, so a retry does not run into the same number again.
  EXPECT_EQ(rows.back().OrderSn, pay::CreateOutTradeNo(row, now + 1s));
}

TEST_F(SettleTest, ListFiltersAndPages) {
  auto q = query::Use(config::DB());
  // The row index drives each filtered field. Rows 0 to 19 belong to player 11, every fifth row
  // has status 2, the order numbers run from S700 to S724, and the times are one second apart.
  for (int i = 0; i < 25; ++i) {
    model::OrdersSettle r;
    r.Type = 1;
    r.UserID = i < 20 ? 11 : 12;
    r.Balance = i;
    r.OrderSn = "20240101000000999S" + std::to_string(700 + i) + "U1";
    r.Status = i % 5 == 0 ? 2 : 1;
    r.CreatedAt = orm::Time::FromUnix(1700000000 + i);
    ASSERT_TRUE(q.OrdersSettle().Create(r));
  }
  // The request is taken by value, so whatever Check does to it leaves the caller's filter
  // unchanged for reuse.
  auto list = [&](forms::OrderSettleListReq req) {
    EXPECT_FALSE(req.Check());
    return Json(OrderSettle.List(req)).at("data");
  };
  // Page 0 is answered as page 1, and 25 rows at 10 a page make 3 pages.
  auto all = list({{.Page = 0, .PerPage = 10}});
  EXPECT_EQ(all.at("pageCount").as_int64(), 3);
  EXPECT_EQ(all.at("page").as_int64(), 1);
  ASSERT_EQ(all.at("list").as_array().size(), 10u);
  EXPECT_EQ(all.at("list").at(0).at("balance").as_int64(), 24);  // newest first
  EXPECT_EQ(all.at("list").at(0).at("created_at").as_string(), "2023-11-15T06:13:44+08:00");

  forms::OrderSettleListReq f{{.Page = 1, .PerPage = 100}};
  f.UserId = 11;
  f.Status = 2;
  // Status 2 falls on rows 0, 5, 10, 15 and 20, but row 20 belongs to player 12, which leaves
  // four.
  EXPECT_EQ(list(f).at("list").as_array().size(), 4u);
  f = {{.Page = 1, .PerPage = 100}};
  f.OrderSn = "S71";
  // The filter matches inside the number: S71 fits S710 to S719, ten rows.
  EXPECT_EQ(list(f).at("list").as_array().size(), 10u);
  f = {{.Page = 1, .PerPage = 100}};
  // The range is given in milliseconds and includes both ends. With start and end equal, it picks
  // the one row created at 1700000003, whose balance is 3.
  f.CreatedAt = std::vector<std::int64_t>{1700000003000, 1700000003000};
  auto one = list(f);
  ASSERT_EQ(one.at("list").as_array().size(), 1u);
  EXPECT_EQ(one.at("list").at(0).at("balance").as_int64(), 3);
  // The date range stays in force and a player without rows is added. An empty result has a page
  // count of 0 and a null list, not an empty array.
  f.UserId = 99;
  auto none = list(f);
  EXPECT_EQ(none.at("pageCount").as_int64(), 0);
  EXPECT_TRUE(none.at("list").is_null());

  forms::OrderSettleListReq bad;
  // The range needs two values, so a single one is rejected by Check. The page size limit below is
  // enforced by List itself, which is called there without Check.
  bad.CreatedAt = std::vector<std::int64_t>{1};
  ASSERT_TRUE(bad.Check());
  EXPECT_EQ(OrderSettle.List({{.Page = 1, .PerPage = 2'000'000}}).msg, "pageSize超出范围：一次最多10000条");
}

// Settlements of one second: walking every page shows each once, the later one first.
TEST_F(SettleTest, EveryPageOfSettlementsOfOneSecondShowsEachOnce) {
  auto q = query::Use(config::DB());
  std::vector<std::int64_t> all;
  for (int i = 0; i < 30; ++i) {
    model::OrdersSettle r;
    r.Type = 1;
    r.UserID = 11;
    r.OrderSn = "S" + std::to_string(i);
    r.Status = 1;
    // All rows share one creation time, so sorting by time alone would leave their order open and
    // rows could repeat or vanish between pages. The id has to break the tie.
    r.CreatedAt = orm::Time::FromUnix(1700000000);
    ASSERT_TRUE(q.OrdersSettle().Create(r));
    all.push_back(r.ID);
  }
  std::ranges::sort(all, std::greater<>());
  for (std::int64_t size : {4, 7}) {
    std::vector<std::int64_t> seen;
    // The page count is rounded up: 30 rows make 8 pages of 4 or 5 pages of 7, and either way the
    // last page holds only 2.
    for (std::int64_t page = 1; page <= (30 + size - 1) / size; ++page) {
      auto data = Json(OrderSettle.List({{.Page = page, .PerPage = size}})).at("data");
      for (const auto& row : data.at("list").as_array()) seen.push_back(row.at("id").as_int64());
    }
    // Comparing the whole sequence catches a repeated row, a missing row and a wrong order at
    // once.
    EXPECT_EQ(seen, all) << size << " a page";
  }
}

}  // namespace
}  // namespace plindor::service
