// Live tokens sent where no name marks them secret, on the real binary: none reaches the published
// operation record, the access log or the main log.
#include "tests/middleware/token_spelling.hpp"
#include "tests/server/admin_backend.hpp"
#include "tests/support/process.hpp"
#include "tests/support/record_subscriber.hpp"

namespace admintest {
namespace {

using plindor::middleware::testing::Dots;
using plindor::middleware::testing::PercentAll;

class TokenMasking : public AdminBackend {};

TEST_F(TokenMasking, ALoginWithATokenInAFieldAndAnEncodedHeaderRecordsNoToken) {
  Start();
  testsupport::RecordSubscriber records(backend.Get("NATS_STREAM") + ".admin_log");
  ASSERT_TRUE(records.ok());
  const std::string token = TokenOf("ops");
  ASSERT_TRUE(records.Next()) << "the first login's record\n" << process->Output();

  const std::string body = R"({"user_name":"ops","password":"ops-pw","t":")" + token + R"("})";
  auto a = testsupport::Request(backend.port(), "POST", "/api/user/login?probe=masking&next=" + Dots(token, "%2E"),
                                {"Content-Type: application/json", "X-Auth: " + PercentAll(token),
                                 "X-Forwarded-Auth: Bearer%20" + Dots(token, "%2E")},
                                body);
  ASSERT_TRUE(a);
  auto answer = boost::json::parse(a->body);
  ASSERT_EQ(Code(answer), 0) << a->body;
  const std::string issued(answer.at("data").at("token").as_string());
  // A token's signature, raw or percent-encoded, is what would make it usable again.
  std::vector<std::string> signatures;
  for (const std::string& t : {token, issued}) {
    std::string sig = t.substr(t.rfind('.') + 1);
    signatures.push_back(sig);
    signatures.push_back(PercentAll(sig));
  }

  auto text = records.Next();
  ASSERT_TRUE(text) << process->Output();
  for (const auto& sig : signatures) EXPECT_EQ(text->find(sig), std::string::npos) << sig << " in " << *text;
  auto record = boost::json::parse(*text).as_object();
  EXPECT_EQ(record.at("post_data").as_string(), R"({"user_name":"ops","password":"******","t":"******"})");
  EXPECT_EQ(record.at("get_data").as_string(), R"({"next":["******"],"probe":["masking"]})");
  EXPECT_EQ(record.at("url").as_string(),
            "http://127.0.0.1:" + std::to_string(backend.port()) + "/api/user/login?probe=masking&next=******");
  std::string headers(record.at("header_data").as_string());
  for (const char* masked : {R"("X-Auth":["******"])", R"("X-Forwarded-Auth":["******"])"})
    EXPECT_NE(headers.find(masked), std::string::npos) << headers;

  // Access lines are written after their answers; the main log shares standard output.
  const std::string line = "get=\"next=%2A%2A%2A%2A%2A%2A&probe=masking\"";
  EXPECT_TRUE(process->WaitForOutput(line, 10s)) << process->Output();
  std::string out = process->Output() + testsupport::ReadFile(backend / "logs/plindor.log");
  for (const auto& sig : signatures) EXPECT_EQ(out.find(sig), std::string::npos) << sig << " in the logs";
}

}  // namespace
}  // namespace admintest
