#include "plindor/pay/client.hpp"
#include "plindor/pay/trade_numbers.hpp"

#include "tests/support/pay_double.hpp"
#include "tests/support/tls_ca.hpp"

#include <gtest/gtest.h>

#include <boost/json/parse.hpp>

#include <atomic>
#include <filesystem>
#include <map>
#include <set>
#include <thread>

namespace plindor::pay {
namespace {

using testsupport::PayDouble;
using testsupport::PayEndpoint;
using testsupport::PayStep;
using namespace std::chrono_literals;

std::map<std::string, std::string> Settings(const std::string& url) {
  return {{"WXPAY_APPID", "wxapp"},        {"WXPAY_OFFERID", "offer"},       {"WXPAY_MIDASSECRET", "midas-secret"},
          {"DYPAY_APPID", "dyapp"},        {"DYPAY_SECRET", "0123456789abcdef0123456789abcdef"},
          {"WXPAY_API_HOST", url},         {"DYPAY_API_HOST", url},          {"WXPAY_TOKEN_HOST", url},
          {"DYPAY_TOKEN_HOST", url}};
}

Env EnvOf(std::map<std::string, std::string> m) {
  return [m = std::move(m)](const std::string& k) {
    auto it = m.find(k);
    return it == m.end() ? std::string() : it->second;
  };
}

constexpr Limits kFast{.connect = 1000ms, .total = 400ms, .retry_wait = 10ms};

struct Fixture : ::testing::Test {
  PayDouble platforms;
  Client client{EnvOf(Settings(platforms.url())), kFast, 1700000000};
};

TEST(PaySign, HmacAndTheSignedTexts) {
  // RFC 4231 case 2.
  EXPECT_EQ(hmacSha256("what do ya want for nothing?", "Jefe"),
            "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
  Fields wx{{"openid", std::string("o1")}, {"appid", std::string("a")},   {"offer_id", std::string("f")},
            {"ts", std::int64_t{1700000000}}, {"zone_id", std::string("1")}, {"pf", std::string("android")}};
  EXPECT_EQ(MakeGetBalanceSig(wx, "/cgi-bin/midas/getbalance", "k"),
            hmacSha256("appid=a&offer_id=f&openid=o1&pf=android&ts=1700000000&zone_id=1"
                       "&org_loc=/cgi-bin/midas/getbalance&method=POST&secret=k",
                       "k"));
  // An empty secret still signs, with an empty key and an empty secret pair.
  EXPECT_EQ(MakeGetBalanceSig(wx, "/x", ""),
            hmacSha256("appid=a&offer_id=f&openid=o1&pf=android&ts=1700000000&zone_id=1&org_loc=/x&method=POST&secret=",
                       ""));
  // The tail stays last whatever its letters sort like; the Douyin text has no secret pair.
  Fields dy{{"zz", std::string("1")}, {"access_token", std::string("t")}, {"amt", std::int64_t{-5}}};
  EXPECT_EQ(DyMakeQueryBalanceSig(dy, "/api/apps/game/wallet/game_pay", "s"),
            hmacSha256("access_token=t&amt=-5&zz=1&org_loc=/api/apps/game/wallet/game_pay&method=POST", "s"));
}

TEST(PayTradeNo, LocalTimeIdAndSecondsModulo) {
  // 14:07:09 on 5 March 2024 in UTC+8.
  auto t = std::chrono::sys_days{std::chrono::year{2024} / 3 / 5} + 6h + 7min + 9s;
  EXPECT_EQ(CreateOutTradeNo(777, t), "20240305140709999S777U46733");
  EXPECT_EQ(CreateOutTradeNo(0, t), "20240305140709999S0U46733");
}

TEST(PayTradeNo, NumbersOfOneSecondTakeTheNextFreeSecondPerId) {
  auto t = std::chrono::sys_days{std::chrono::year{2024} / 3 / 5} + 6h + 7min + 9s;
  auto now = t;
  TradeNumbers numbers([&] { return now; });
  struct Step {
    std::int64_t id;
    std::chrono::seconds clock;  // after t
    std::chrono::seconds made;   // the second the number is made of
  };
  std::vector<Step> steps{
      {777, 0s, 0s}, {777, 0s, 1s}, {778, 0s, 0s}, {777, 0s, 2s}, {777, 1s, 3s},
      {778, 1s, 1s},  // its own second is free
      {777, 9s, 9s},  // once the clock has passed the last one, the clock's own second again
      {777, -60s, 10s},  // a clock set back never gives a number twice
  };
  for (const auto& s : steps) {
    now = t + s.clock;
    EXPECT_EQ(numbers.Next(s.id), CreateOutTradeNo(s.id, t + s.made)) << s.id << " at +" << s.clock.count();
  }

  // Many at once, on a clock that stands still: all different.
  now = t;
  std::vector<std::vector<std::string>> made(8);
  std::vector<std::thread> threads;
  for (auto& mine : made) {
    threads.emplace_back([&] {
      for (int i = 0; i < 50; ++i) mine.push_back(numbers.Next(1));
    });
  }
  for (auto& th : threads) th.join();
  std::set<std::string> all;
  for (const auto& mine : made) all.insert(mine.begin(), mine.end());
  EXPECT_EQ(all.size(), 400u);
}

TEST(PayPlatform, OnlyExactDySelectsDouyin) {
  for (auto [value, want] : std::vector<std::pair<std::string, int>>{
           {"dy", 2}, {"DY", 1}, {" dy", 1}, {"dy ", 1}, {"", 1}, {"wx", 1}}) {
    EXPECT_EQ(GetAdminPlatform(EnvOf({{"ADMIN_PLATFORM", value}})), want) << value;
  }
  EXPECT_EQ(GetAdminPlatform(EnvOf({})), 1);
}

TEST_F(Fixture, WechatBalanceRefreshesOnATokenCodeAndRetries) {
  auto r = client.QueryBalanceAndCheck(kWechat, "o1");
  ASSERT_FALSE(r.error) << r.error->message;
  ASSERT_TRUE(r.reply);
  EXPECT_EQ(r.reply->Balance, 1000);
  auto calls = platforms.Seen(PayEndpoint::WxBalance);
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].token, "");  // a fresh process holds no token
  EXPECT_TRUE(calls[0].signature_ok);
  EXPECT_TRUE(calls[1].signature_ok);
  EXPECT_TRUE(calls[1].token_ok);
  auto body = boost::json::parse(calls[1].request.body).as_object();
  EXPECT_EQ(body.at("access_token ").as_string(), calls[1].token);
  auto tokens = platforms.Seen(PayEndpoint::WxToken);
  ASSERT_EQ(tokens.size(), 1u);
  EXPECT_EQ(tokens[0].request.query, "epr=1700000000");
  EXPECT_EQ(client.WxToken().token, calls[1].token);
}

TEST_F(Fixture, BalanceErrorCodesAreErrorsWithThePlatformsMessage) {
  // A token code whose refresh fails, and a plain refusal: neither reads as a balance.
  platforms.Script(PayEndpoint::WxToken, {PayStep{.empty_token = true}});
  auto r = client.QueryBalanceAndCheck(kWechat, "o1");
  ASSERT_TRUE(r.error);
  EXPECT_EQ(r.error->message, "invalid access_token");
  EXPECT_FALSE(r.reply);

  platforms.Script(PayEndpoint::WxBalance, {PayStep{.errcode = 40001, .errmsg = "bad"}});
  platforms.Script(PayEndpoint::WxBalance, {PayStep{.errcode = 50000, .errmsg = "system busy"}});
  r = client.QueryBalanceAndCheck(kWechat, "o1");
  ASSERT_TRUE(r.error);
  EXPECT_EQ(r.error->message, "system busy");

  platforms.Script(PayEndpoint::DyBalance, {PayStep{.errcode = 12, .errmsg = "no such user"}});
  r = client.QueryBalanceAndCheck(kDouyin, "o1");
  ASSERT_TRUE(r.error);
  EXPECT_EQ(r.error->message, "no such user");

  platforms.Script(PayEndpoint::DyBalance, {PayStep{.status = 502}});
  r = client.QueryBalanceAndCheck(kDouyin, "o1");
  ASSERT_TRUE(r.error);
  EXPECT_EQ(r.error->message, "请求余额失败:502");

  platforms.Script(PayEndpoint::WxBalance, {PayStep{.status = 503}});
  r = client.QueryBalanceAndCheck(kWechat, "o1");
  EXPECT_FALSE(r.error);
  EXPECT_FALSE(r.reply);

  platforms.Script(PayEndpoint::WxBalance, {PayStep{.raw_body = "<html>"}});
  r = client.QueryBalanceAndCheck(kWechat, "o1");
  ASSERT_TRUE(r.error);
  EXPECT_TRUE(r.error->message.starts_with("json")) << r.error->message;

  EXPECT_EQ(client.QueryBalanceAndCheck(3, "o1").error->message, "not plat 3");
  EXPECT_EQ(client.PayAndCheck(3, "o1", "b", 1).error->message, "未知平台");
}

TEST_F(Fixture, DouyinBalanceFetchesATokenFirstAndSignsIt) {
  auto r = client.QueryBalanceAndCheck(kDouyin, "o1");
  ASSERT_FALSE(r.error) << r.error->message;
  EXPECT_EQ(r.reply->Balance, 1000);
  auto tokens = platforms.Seen(PayEndpoint::DyToken);
  ASSERT_EQ(tokens.size(), 1u);
  EXPECT_EQ(tokens[0].request.query, "epr=0");
  auto calls = platforms.Seen(PayEndpoint::DyBalance);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_TRUE(calls[0].signature_ok);
  EXPECT_TRUE(calls[0].token_ok);
  // A valid token is kept: no second fetch.
  client.QueryBalanceAndCheck(kDouyin, "o1");
  EXPECT_EQ(platforms.Seen(PayEndpoint::DyToken).size(), 1u);
}

TEST_F(Fixture, PaymentKeepsItsBillNumberThroughTransportFailures) {
  platforms.Accept(kWechat, "");
  client.QueryBalanceAndCheck(kWechat, "o1");  // obtains a token
  // Two replies slower than the overall limit, then a good one.
  platforms.Script(PayEndpoint::WxPay, {PayStep{.delay = 800ms}, PayStep{.delay = 800ms}});
  auto r = client.PayAndCheck(kWechat, "o1", "BILL1", 30);
  ASSERT_FALSE(r.error) << r.error->message;
  ASSERT_TRUE(r.reply);
  EXPECT_EQ(r.reply->ErrCode, 0);
  EXPECT_EQ(r.reply->Balance, 970);
  auto calls = platforms.Seen(PayEndpoint::WxPay);
  ASSERT_EQ(calls.size(), 3u);
  for (auto& c : calls) {
    auto body = boost::json::parse(c.request.body).as_object();
    EXPECT_EQ(body.at("bill_no").as_string(), "BILL1");
    EXPECT_EQ(body.at("amt").as_int64(), 30);
    EXPECT_TRUE(c.signature_ok);
  }
}

TEST_F(Fixture, PaymentRetryCounts) {
  struct Case {
    const char* name;
    int platform;
    std::vector<PayStep> steps;
    std::size_t calls;
    std::int64_t last_code;
  };
  std::vector<Case> cases{
      {"wx positive code returns at once", kWechat, {PayStep{.errcode = 90013, .errmsg = "余额不足"}}, 1, 90013},
      {"wx -1 waits and retries", kWechat,
       {PayStep{.errcode = -1}, PayStep{.errcode = -1}, PayStep{.errcode = -1}}, 3, -1},
      {"dy -1 retries", kDouyin, {PayStep{.errcode = -1}, PayStep{.errcode = -1}}, 3, 0},
      {"dy other negative retries", kDouyin, {PayStep{.errcode = -3}}, 2, 0},
      {"dy token code three times", kDouyin,
       {PayStep{.errcode = 90017}, PayStep{.errcode = 90017}, PayStep{.errcode = 90017}}, 3, 90017},
  };
  for (auto& c : cases) {
    PayDouble platforms;
    Client client(EnvOf(Settings(platforms.url())), kFast, 1);
    client.QueryBalanceAndCheck(c.platform, "o1");  // a valid token first
    platforms.Script(c.platform == kWechat ? PayEndpoint::WxPay : PayEndpoint::DyPay, c.steps);
    auto r = client.PayAndCheck(c.platform, "o1", "B", 1);
    EXPECT_FALSE(r.error) << c.name;
    ASSERT_TRUE(r.reply) << c.name;
    EXPECT_EQ(r.reply->ErrCode, c.last_code) << c.name;
    EXPECT_EQ(platforms.Seen(c.platform == kWechat ? PayEndpoint::WxPay : PayEndpoint::DyPay).size(), c.calls)
        << c.name;
  }
}

TEST_F(Fixture, PaymentTokenCodeRefreshesThenRetriesOrFailsWithTheRefresh) {
  auto r = client.PayAndCheck(kWechat, "o1", "B", 5);  // empty token: refresh, then pay again
  ASSERT_FALSE(r.error) << r.error->message;
  EXPECT_EQ(r.reply->ErrCode, 0);
  EXPECT_EQ(platforms.Seen(PayEndpoint::WxPay).size(), 2u);

  platforms.Script(PayEndpoint::DyPay, {PayStep{.errcode = 90018, .errmsg = "expired"}});
  platforms.Script(PayEndpoint::DyToken, {PayStep{.empty_token = true}});
  r = client.PayAndCheck(kDouyin, "o1", "B", 5);
  ASSERT_TRUE(r.error);
  EXPECT_EQ(r.error->message, "no found AccessToken");
  ASSERT_TRUE(r.reply);
  EXPECT_EQ(r.reply->ErrCode, 90018);

  platforms.Script(PayEndpoint::DyPay, {PayStep{.status = 500}});
  r = client.PayAndCheck(kDouyin, "o1", "B", 5);
  EXPECT_FALSE(r.error);
  EXPECT_FALSE(r.reply);
}

// A client that holds no token yet, as a fresh process: an answer can still carry the platform's
// tokens, under their names in any form, or the one the client holds for the other platform.
TEST_F(Fixture, APaymentsAnswerKeepsNoTokenItCarriesWhateverTheClientHolds) {
  struct Case {
    const char* name;
    int platform;
    std::string body, kept;
  };
  const std::vector<Case> cases = {
      {"JSON", kWechat, R"({"errcode":-1,"access_token":"wx-secret-1","expires_in":7200})",
       R"({"errcode":-1,"access_token":"******","expires_in":7200})"},
      {"WeChat's own name, spaced", kWechat, R"({"access_token " : "wx-secret-2"})", R"({"access_token " : "******"})"},
      {"JSON in a JSON text", kDouyin, R"({"data":"{\"accessToken\":\"dy-secret-3\",\"n\":1}"})",
       R"({"data":"{\"accessToken\":\"******\",\"n\":1}"})"},
      {"a query in a page", kDouyin, R"(<a href="/retry?ACCESS_TOKEN=dy-secret-4&n=1">again</a>)",
       R"(<a href="/retry?ACCESS_TOKEN=******&n=1">again</a>)"},
      {"no token", kWechat, R"({"errcode":-1,"errmsg":"tokens ran out","n":"token"})",
       R"({"errcode":-1,"errmsg":"tokens ran out","n":"token"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Client fresh{EnvOf(Settings(platforms.url())), kFast, 1700000000};
    platforms.Script(c.platform == kWechat ? PayEndpoint::WxPay : PayEndpoint::DyPay,
                     {PayStep{.status = 502, .raw_body = c.body}});
    auto r = fresh.PayAndCheck(c.platform, "o1", "B", 5);
    ASSERT_FALSE(r.reply || r.error);
    EXPECT_EQ(r.status, 502);
    EXPECT_EQ(r.body, c.kept);
  }

  // The token held for the other platform, standing bare, and one in the message of a reply.
  Client fresh{EnvOf(Settings(platforms.url())), kFast, 1700000000};
  ASSERT_FALSE(fresh.QueryBalanceAndCheck(kDouyin, "o1").error);
  const std::string held = fresh.DyToken().token;
  ASSERT_FALSE(held.empty());
  ASSERT_TRUE(fresh.WxToken().token.empty());
  platforms.Script(PayEndpoint::WxPay, {PayStep{.status = 500, .raw_body = "<html>failed for " + held + "</html>"}});
  EXPECT_EQ(fresh.PayAndCheck(kWechat, "o1", "B", 5).body, "<html>failed for ******</html>");
  platforms.Script(PayEndpoint::DyPay, {PayStep{.errcode = 1, .errmsg = "refused, access_token=" + held + " " + held}});
  auto r = fresh.PayAndCheck(kDouyin, "o1", "B", 5);
  ASSERT_TRUE(r.reply);
  EXPECT_EQ(r.reply->ErrMsg, "refused, access_token=****** ******");
}

TEST(PayClient, EmptyHostsUntrustedCertificatesAndNoTokenInErrors) {
  Client bare(EnvOf({}), kFast, 1);
  auto r = bare.QueryBalanceAndCheck(kWechat, "o1");
  ASSERT_TRUE(r.error);
  EXPECT_NE(r.error->message.find("WXPAY_API_HOST"), std::string::npos);
  EXPECT_NE(bare.QueryAccessToken(kDouyin, 0).error().message.find("DYPAY_TOKEN_HOST"), std::string::npos);

  auto dir = std::filesystem::temp_directory_path() / ("pay-ca-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  auto ca = testsupport::MakeTestCa(dir.string());
  testsupport::HttpDouble tls([](const testsupport::RecordedRequest&) { return testsupport::Reply{200, "OK", {}, "{}"}; },
                              testsupport::TlsFiles{ca.cert_file, ca.key_file});
  Client strict(EnvOf({{"WXPAY_API_HOST", tls.url()}}), kFast, 1);
  r = strict.WxQueryBalance("o1");
  EXPECT_TRUE(r.error);
  EXPECT_EQ(tls.Requests().size(), 0u);
  std::filesystem::remove_all(dir);

  // A timed-out call names the address without its token.
  PayDouble platforms;
  Client client(EnvOf(Settings(platforms.url())), kFast, 1);
  client.QueryBalanceAndCheck(kWechat, "o1");
  std::string token = client.WxToken().token;
  ASSERT_FALSE(token.empty());
  platforms.Script(PayEndpoint::WxBalance, {PayStep{.delay = 800ms}});
  r = client.QueryBalanceAndCheck(kWechat, "o1");
  ASSERT_TRUE(r.error);
  EXPECT_EQ(r.error->message.find(token), std::string::npos) << r.error->message;
}

// The token service issued a new token elsewhere, which revokes the one this client holds.
TEST(PayClient, ARevokedTokenIsReplacedOnceAndTheCallSentOnceMore) {
  for (int plat : {kWechat, kDouyin}) {
    SCOPED_TRACE(plat);
    PayDouble platforms;
    Client client(EnvOf(Settings(platforms.url())), kFast, 1);
    auto balance = plat == kWechat ? PayEndpoint::WxBalance : PayEndpoint::DyBalance;
    auto tokens = plat == kWechat ? PayEndpoint::WxToken : PayEndpoint::DyToken;
    ASSERT_FALSE(client.QueryBalanceAndCheck(plat, "o1").error);
    Token held = plat == kWechat ? client.WxToken() : client.DyToken();
    std::size_t calls = platforms.Seen(balance).size(), fetched = platforms.Seen(tokens).size();

    platforms.Accept(plat, "issued-elsewhere");
    auto r = client.QueryBalanceAndCheck(plat, "o1");
    ASSERT_FALSE(r.error) << r.error->message;
    EXPECT_EQ(r.reply->Balance, 1000);
    ASSERT_EQ(platforms.Seen(tokens).size(), fetched + 1);
    EXPECT_EQ(platforms.Seen(tokens).back().request.query, "epr=" + std::to_string(held.expired));
    ASSERT_EQ(platforms.Seen(balance).size(), calls + 2);
    EXPECT_EQ(platforms.Seen(balance)[calls].token, held.token);
    EXPECT_TRUE(platforms.Seen(balance).back().token_ok);

    // Refused again with the new token: one replacement, one more call, then the refusal.
    calls = platforms.Seen(balance).size();
    fetched = platforms.Seen(tokens).size();
    std::int64_t code = plat == kWechat ? 40001 : 90017;
    platforms.Script(balance, {PayStep{.errcode = code, .errmsg = "bad token"}, PayStep{.errcode = code, .errmsg = "bad token"}});
    r = client.QueryBalanceAndCheck(plat, "o1");
    ASSERT_TRUE(r.error);
    EXPECT_EQ(r.error->message, "bad token");
    EXPECT_EQ(platforms.Seen(balance).size(), calls + 2);
    EXPECT_EQ(platforms.Seen(tokens).size(), fetched + 1);

    // Requests that all meet the revoked token share one replacement, and all get through.
    platforms.Accept(plat, "issued-elsewhere-again");
    fetched = platforms.Seen(tokens).size();
    std::vector<std::thread> threads;
    std::atomic<int> failed{0};
    for (int i = 0; i < 8; ++i) {
      threads.emplace_back([&] {
        if (auto got = client.QueryBalanceAndCheck(plat, "o1"); got.error || !got.reply) failed.fetch_add(1);
      });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(failed.load(), 0);
    EXPECT_EQ(platforms.Seen(tokens).size(), fetched + 1);
  }
}

TEST_F(Fixture, TokenCacheStaysWholeUnderConcurrentRefreshes) {
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&] {
      for (int j = 0; j < 4; ++j) client.PayAndCheck(kDouyin, "o1", "B", 1);
    });
  }
  for (auto& t : threads) t.join();
  Token t = client.DyToken();
  ASSERT_TRUE(t.token.starts_with("dy-")) << t.token;
  EXPECT_EQ(t.expired, 2000000000 + std::stoll(t.token.substr(3)));
  for (auto& seen : platforms.Seen(PayEndpoint::DyPay)) EXPECT_TRUE(seen.signature_ok);
}

}  // namespace
}  // namespace plindor::pay
