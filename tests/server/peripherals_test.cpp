// The partner hand-out of redeem codes through the real binary: one code per open id under
// simultaneous asks until the batch is used up, and the shared token's refusal.
#include "admin_backend.hpp"

#include <latch>
#include <map>
#include <set>
#include <thread>

namespace admintest {
namespace {

class Peripherals : public AdminBackend {
 protected:
  Peripherals() { backend.Set("RELEASE_GM_API_TOKEN", "m2m-Secret"); }
  // The answer's JSON, or null when none came with status 200. Simultaneous hand-outs of one
  // batch run one after another, so the wait is generous.
  boost::json::value Ask(const std::string& openid, const std::string& token = "m2m-Secret") {
    const std::string body = R"({"sn":"S1","openId":")" + openid + R"("})";
    testsupport::Connection conn(backend.port());
    if (!conn.Send("POST /api/peripherals/receiveCdk HTTP/1.1\r\nHost: 127.0.0.1\r\ntoken: " + token +
                   "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
                   "\r\n\r\n" + body))
      return nullptr;
    auto a = conn.Read(60s);
    if (!a || a->status != 200) return nullptr;
    return boost::json::parse(a->body);
  }
};

TEST_F(Peripherals, SimultaneousAsksGetOneCodeEachUntilTheBatchIsUsedUp) {
  constexpr int kCodes = 3, kOpenIds = 5, kAsksEach = 2;
  for (int i = 0; i < kCodes; ++i)
    BackendSql("INSERT INTO redeem_code (sn, name, cdk, expired_at, date, operator, created_at, times) VALUES "
               "('S1', 'badge', 'C" + std::to_string(i) + "', 0, '2025-03-01', 'op', 1, 1)");
  BackendSql("INSERT INTO redeem_code (sn, name, cdk, expired_at, date, operator, created_at, times) VALUES "
             "('S1', 'badge', 'NEVER', 0, '2025-03-01', 'op', 1, 0)");
  Start();

  std::vector<boost::json::value> answers(kOpenIds * kAsksEach);
  std::latch go(kOpenIds * kAsksEach);
  std::vector<std::thread> asks;
  for (int i = 0; i < kOpenIds * kAsksEach; ++i)
    asks.emplace_back([&, i] {
      go.arrive_and_wait();
      answers[i] = Ask("openid-000" + std::to_string(i % kOpenIds));
    });
  for (auto& t : asks) t.join();

  std::map<std::string, std::set<std::string>> codes_of;  // open id -> codes it was given
  std::set<std::string> handed;
  int used_up = 0;
  for (int i = 0; i < kOpenIds * kAsksEach; ++i) {
    const auto& a = answers[i];
    if (Code(a) == 101) {
      EXPECT_EQ(Msg(a), "兑换码已用尽");
      ++used_up;
      continue;
    }
    ASSERT_EQ(Code(a), 0) << a;
    std::string cdk(a.at("data").at("cdk").as_string());
    codes_of["openid-000" + std::to_string(i % kOpenIds)].insert(cdk);
    handed.insert(cdk);
  }
  EXPECT_EQ(handed.size(), std::size_t{kCodes});
  EXPECT_FALSE(handed.contains("NEVER"));
  for (const auto& [openid, codes] : codes_of) EXPECT_EQ(codes.size(), 1u) << openid;
  EXPECT_EQ(codes_of.size(), std::size_t{kCodes});
  // The open ids left without a code were told so on each of their asks.
  EXPECT_EQ(used_up, (kOpenIds - kCodes) * kAsksEach);

  // An open id asking again gets its code; a wrong token is answered with status 200.
  std::string first = *codes_of.begin()->second.begin();
  EXPECT_EQ(Ask(codes_of.begin()->first).at("data").at("cdk").as_string(), first);
  EXPECT_EQ(Ask("openid-0001", "wrong"), boost::json::parse(R"({"code":401,"msg":"token认证失败！"})"));
}

}  // namespace
}  // namespace admintest
