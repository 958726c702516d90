#include "plindor/middleware/refusal_hook.hpp"

#include "plindor/config/init.hpp"
#include "plindor/platform/log/counted.hpp"
#include "plindor/utility/token.hpp"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <chrono>
#include <vector>

namespace plindor::middleware {
namespace {

std::int64_t UnixSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// A refused request gets the envelope only where the console reads one (413 and 503 of /api/),
// and a record only when it carries a valid token, its body left out: anonymous, since no session
// is looked up before a refusal, with the token's id.
TEST(RefusalHook, EnvelopeOnApiPathsAndARecordOnlyForAValidToken) {
  utility::UserClaims amy;
  amy.ID = 7;
  amy.UserName = "amy";
  const std::string good = *utility::GenerateToken(amy, config::JwtSecret(), UnixSeconds());
  const std::string foreign = *utility::GenerateToken(amy, config::JwtSecret() + "other", UnixSeconds());

  std::vector<boost::json::object> records;
  http::RefusalHandler handler = RefusalHook([&](std::string r, RecordOwner owner) {
    EXPECT_EQ(owner, RecordOwner::kAnonymous);
    records.push_back(boost::json::parse(r).as_object());
  });

  struct Case {
    std::string name;
    http::RefusalKind kind;
    std::uint64_t limit;
    std::string target, token;
    std::optional<std::uint64_t> length;
    std::string msg;  // of the envelope; empty: no envelope
    bool recorded;
  } cases[] = {
      {"413 of the API", http::RefusalKind::kBodyTooLarge, 1048576, "/api/gm/letters/add", "", 2097152,
       "请求内容过大：此接口最多接收1048576字节", false},
      {"503 of the API, the address's share", http::RefusalKind::kClientShare, 16777216, "/api/user/login?x=1", "", 5,
       "本地址正在发送的请求内容已达上限16777216字节，请等前面的请求完成后重试", false},
      {"503 of the API, all bodies", http::RefusalKind::kBodiesInFlight, 67108864, "/api/user/login", foreign, 5,
       "服务器繁忙：正在接收的请求内容已达上限67108864字节，请稍后重试", false},
      {"413 outside the API", http::RefusalKind::kBodyTooLarge, 1048576, "/nope", good, 2097152, "", true},
      {"431 of the API", http::RefusalKind::kHeaderTooLarge, 65536, "/api/ping", "", std::nullopt, "", false},
      {"413 with an administrator's token", http::RefusalKind::kBodyTooLarge, 1048576, "/api/gm/letters/add", good,
       2097152, "请求内容过大：此接口最多接收1048576字节", true},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    records.clear();
    http::Request r;
    r.method = "POST";
    r.target = k.target;
    r.path = k.target.substr(0, k.target.find('?'));
    r.client_ip = r.peer_ip = "198.51.100.9";
    if (!k.token.empty()) r.headers.Add("authorization", k.token);
    if (k.length) r.headers.Add("Content-Length", std::to_string(*k.length));
    auto answer = handler(http::Refusal{k.kind, http::RefusalStatus(k.kind), k.limit, r, k.length});
    ASSERT_EQ(answer.has_value(), !k.msg.empty());
    if (answer) {
      EXPECT_EQ(answer->content_type, "application/json; charset=utf-8");
      auto envelope = boost::json::parse(answer->body).as_object();
      EXPECT_EQ(envelope.at("code").as_int64(), 40001);
      EXPECT_EQ(envelope.at("msg").as_string(), k.msg);
    }
    ASSERT_EQ(records.size(), k.recorded ? 1u : 0u);
    if (!k.recorded) continue;
    const auto& record = records[0];
    EXPECT_EQ(record.at("admin_id").as_int64(), 7);
    EXPECT_EQ(record.at("status_code").as_int64(), http::RefusalStatus(k.kind));
    EXPECT_EQ(record.at("path").as_string(), r.path);
    EXPECT_EQ(record.at("access_ip").as_string(), "198.51.100.9");
    EXPECT_EQ(record.at("post_data").as_string(), "...[left out: 2097152 bytes in all]");
    EXPECT_EQ(record.at("data").as_string(), answer ? answer->body : "");
    EXPECT_EQ(boost::json::serialize(record).find(good), std::string::npos);
  }
}

// An administrator's refused requests are all recorded, however many one address sends: the
// rate that anonymous requests keep to is not theirs.
TEST(RefusalHook, EveryRefusalOfAnAdministratorIsRecordedWhateverItsAddressSent) {
  log::ResetCountsForTest();
  utility::UserClaims amy;
  amy.ID = 7;
  const std::string good = *utility::GenerateToken(amy, config::JwtSecret(), UnixSeconds());
  int recorded = 0;
  http::RefusalHandler handler = RefusalHook([&](std::string, RecordOwner) { ++recorded; });
  constexpr int kSent = 40;
  for (int i = 0; i < kSent; ++i) {
    http::Request r;
    r.method = "POST";
    r.target = r.path = "/api/gm/letters/add";
    r.client_ip = r.peer_ip = "198.51.100.10";
    r.headers.Add("authorization", good);
    handler(http::Refusal{http::RefusalKind::kBodyTooLarge, http::RefusalStatus(http::RefusalKind::kBodyTooLarge),
                          1048576, r, 2097152});
  }
  EXPECT_EQ(recorded, kSent);
}

}  // namespace
}  // namespace plindor::middleware
