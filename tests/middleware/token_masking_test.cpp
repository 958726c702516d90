// Live tokens sent where no name marks them secret, on the real binary: none reaches the published
// operation record, the access log or the main log.
#include "tests/middleware/token_spelling.hpp"
#include "tests/server/admin_backend.hpp"
#include "tests/support/process.hpp"
#include "tests/support/record_subscriber.hpp"

#include "plindor/platform/token_shape.hpp"

#include <boost/json/serialize.hpp>

#include <cctype>

namespace admintest {
namespace {

using plindor::middleware::testing::Dots;
using plindor::middleware::testing::PercentAll;
using plindor::middleware::testing::Spellings;

// What a client library makes of a text in a query or a form: every byte but the unreserved ones
// percent-encoded.
std::string UrlEncoded(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') out += static_cast<char>(c);
    else out += {'%', kHex[c >> 4], kHex[c & 15]};
  }
  return out;
}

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

// Every shape of a live token in every place of a login: its JSON body at depth 1 and 5 (or a
// form or multipart body), a query name and value, a header, "X-Auth-Token: token ...". No
// record, access line or main-log line holds its signature.
TEST_F(TokenMasking, EveryShapeOfALiveTokenInEveryPlaceLeavesNoSignature) {
  Start();
  testsupport::RecordSubscriber records(backend.Get("NATS_STREAM") + ".admin_log");
  ASSERT_TRUE(records.ok());
  const std::string token = TokenOf("ops");
  ASSERT_TRUE(records.Next()) << "the first login's record\n" << process->Output();
  const std::string sig = token.substr(token.rfind('.') + 1);
  const std::vector<std::string> signatures = {sig, PercentAll(sig), PercentAll(PercentAll(sig))};

  enum class Body { kJson, kForm, kMultipart };
  std::size_t sent = 0;
  for (const auto& spelling : Spellings(token)) {
    for (Body form : {Body::kJson, Body::kForm, Body::kMultipart}) {
      const std::string& x = spelling.text;
      std::vector<std::string> headers = {"X-Auth: " + x, "X-Auth-Token: token " + x};
      std::string body;
      if (form == Body::kJson) {
        headers.push_back("Content-Type: application/json");
        boost::json::object o{{"user_name", "ops"}, {"password", "ops-pw"}, {"t", x}};
        o["deep"] = boost::json::parse(R"({"a":{"b":[{"c":{"t":null}}]}})");
        o["deep"].at("a").at("b").at(0).at("c").as_object()["t"] = x;
        body = boost::json::serialize(o);
      } else if (form == Body::kForm) {
        headers.push_back("Content-Type: application/x-www-form-urlencoded");
        body = "user_name=ops&password=ops-pw&t=" + UrlEncoded(x);
      } else {
        headers.push_back("Content-Type: multipart/form-data; boundary=b");
        for (auto [k, v] : {std::pair<std::string, std::string>{"user_name", "ops"}, {"password", "ops-pw"}, {"t", x}})
          body += "--b\r\nContent-Disposition: form-data; name=\"" + k + "\"\r\n\r\n" + v + "\r\n";
        body += "--b--\r\n";
      }
      const std::string target =
          "/api/user/login?probe=" + std::to_string(sent) + "&next=" + UrlEncoded(x) + "&" + UrlEncoded(x) + "=1";
      auto a = testsupport::Request(backend.port(), "POST", target, headers, body);
      ASSERT_TRUE(a) << spelling.name;
      ASSERT_EQ(Code(boost::json::parse(a->body)), 0) << spelling.name << ": " << a->body;
      auto text = records.Next();
      ASSERT_TRUE(text) << spelling.name << "\n" << process->Output();
      for (const auto& s : signatures)
        EXPECT_EQ(text->find(s), std::string::npos) << spelling.name << " (" << static_cast<int>(form) << "): " << *text;
      EXPECT_FALSE(plindor::HoldsCompactToken(*text)) << spelling.name << ": " << *text;
      ++sent;
    }
  }
  // Access lines are written after their answers; the last one tells that all are there.
  const std::string last = "probe=" + std::to_string(sent - 1);
  EXPECT_TRUE(process->WaitForOutput(last, 10s)) << process->Output();
  std::string out = process->Output() + testsupport::ReadFile(backend / "logs/plindor.log") +
                    testsupport::ReadFile(backend / "logs/access.log");
  for (const auto& s : signatures) EXPECT_EQ(out.find(s), std::string::npos) << s << " in the logs";
  EXPECT_FALSE(plindor::HoldsCompactToken(out));
}

}  // namespace
}  // namespace admintest
