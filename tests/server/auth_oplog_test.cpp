// Recovery, CORS and the operation records of the real binary, read back by a NATS subscriber.
#include "tests/server/auth_backend.hpp"
#include "tests/support/record_subscriber.hpp"

#include <boost/json/parse.hpp>

namespace authtest {
namespace {

using testsupport::RecordSubscriber;

class AuthOplog : public AuthBackend {};

TEST_F(AuthOplog, RecordsArePublishedWithEverySecretMasked) {
  backend.Set("ADMIN_MODE", "release");
  Start();
  RecordSubscriber records(stream + ".admin_log");
  ASSERT_TRUE(records.ok());

  std::string token = TokenOf(kGm);
  std::string query_token = TokenOf(kViewer);
  std::string body = R"({"user_name":"amy","password":"pw-1","newPassword":"pw-2","nested":{"token":"tk-3"},)"
                     R"("note":")" + token + R"("})";
  auto a = Send("POST", "/api/gm/addMaterial?authorization=" + query_token + "&page=2",
                {"authorization: " + token, "token: m2m-shared", "Content-Type: application/json", "User-Agent: e2e"},
                body);
  ASSERT_TRUE(a);
  ASSERT_NE(a->body.find("pw-1"), std::string::npos) << "the answer itself echoes the body: " << a->body;

  auto text = records.Next();
  ASSERT_TRUE(text) << process->Output();
  for (const std::string& secret : std::vector<std::string>{"pw-1", "pw-2", "tk-3", "m2m-shared", token, query_token})
    EXPECT_EQ(text->find(secret), std::string::npos) << secret << " in " << *text;
  auto record = boost::json::parse(*text).as_object();
  EXPECT_EQ(record.at("environment").as_string(), "release");
  EXPECT_EQ(record.at("admin_id").as_int64(), kGm);
  EXPECT_EQ(record.at("app_id").as_string(), "admin");
  EXPECT_EQ(record.at("method").as_string(), "POST");
  EXPECT_EQ(record.at("path").as_string(), "/api/gm/addMaterial");
  EXPECT_EQ(record.at("url").as_string(),
            "http://127.0.0.1:" + std::to_string(backend.port()) + "/api/gm/addMaterial?authorization=******&page=2");
  EXPECT_EQ(record.at("get_data").as_string(), R"({"authorization":["******"],"page":["2"]})");
  EXPECT_EQ(record.at("post_data").as_string(),
            R"({"user_name":"amy","password":"******","newPassword":"******","nested":{"token":"******"},"note":"******"})");
  std::string headers(record.at("header_data").as_string());
  EXPECT_NE(headers.find(R"("Authorization":["******"])"), std::string::npos) << headers;
  EXPECT_NE(headers.find(R"("Token":["******"])"), std::string::npos) << headers;
  EXPECT_NE(headers.find(R"("User-Agent":["e2e"])"), std::string::npos) << headers;
  EXPECT_EQ(record.at("user_agent").as_string(), "e2e");
  EXPECT_EQ(record.at("access_ip").as_string(), "127.0.0.1");
  EXPECT_EQ(record.at("status_code").as_int64(), 200);
  EXPECT_NE(record.at("data").as_string().find(R"("password":"******")"), std::string::npos);
  EXPECT_EQ(record.at("created_at").as_string(), "0001-01-01T00:00:00Z");
  EXPECT_TRUE(record.at("timestamp").as_string().ends_with("+08:00")) << record.at("timestamp");

  // A GET keeps no body; a request without a token has no administrator; unmatched paths count.
  Send("GET", "/no/such/path", {}, "body of a GET");
  auto missing = records.Next();
  ASSERT_TRUE(missing);
  auto m = boost::json::parse(*missing).as_object();
  EXPECT_EQ(m.at("status_code").as_int64(), 404);
  EXPECT_EQ(m.at("admin_id").as_int64(), 0);
  EXPECT_EQ(m.at("post_data").as_string(), "");

  // Bytes that are no UTF-8 are logged safely.
  Send("POST", "/api/user/login", {"Content-Type: application/x-www-form-urlencoded"},
       "user_name=\xff\xfe&password=\xc3\x28");
  auto odd = records.Next();
  ASSERT_TRUE(odd);
  EXPECT_EQ(boost::json::parse(*odd).at("post_data").as_string(), "user_name=\xef\xbf\xbd\xef\xbf\xbd&password=******");

  std::string out = process->Output();
  for (const std::string& secret : std::vector<std::string>{"pw-1", "pw-2", "tk-3", "m2m-shared", token, query_token})
    EXPECT_EQ(out.find(secret), std::string::npos) << secret << " in the logs";
  EXPECT_NE(out.find("get=\"authorization=%2A%2A%2A%2A%2A%2A&page=2\""), std::string::npos) << out;
}

TEST_F(AuthOplog, AFaultIsAnswered41001AndNeitherItNorAPreflightIsRecorded) {
  Start();
  RecordSubscriber records(stream + ".admin_log");
  ASSERT_TRUE(records.ok());
  std::string token = "authorization: " + TokenOf(kGm);

  EXPECT_EQ(Body("GET", "/api/user/me?fault=handler%20broke", {token}), R"({"code":41001,"msg":"handler broke"})");
  auto preflight = Send("OPTIONS", "/api/gm/addMaterial", {"Origin: http://console.example"});
  ASSERT_TRUE(preflight);
  EXPECT_EQ(preflight->status, 204);
  EXPECT_EQ(preflight->body, "");
  const std::vector<std::pair<std::string, std::string>> cors = {
      {"Access-Control-Allow-Origin", "*"},
      {"Access-Control-Allow-Headers", "Content-Type,AccessToken,X-CSRF-Token, Authorization, Token"},
      {"Access-Control-Allow-Methods", "POST, GET, OPTIONS"},
      {"Access-Control-Expose-Headers",
       "Content-Length, Access-Control-Allow-Origin, Access-Control-Allow-Headers, Content-Type"},
      {"Access-Control-Allow-Credentials", "true"}};
  for (const auto& [name, value] : cors) EXPECT_EQ(preflight->Header(name), value) << name;

  // The server goes on, and the first record it publishes is this request's.
  auto next = Send("GET", "/api/user/me?marker=1", {token});
  ASSERT_TRUE(next);
  EXPECT_EQ(next->body, Passed(kGm, 2));
  EXPECT_EQ(next->Header("Access-Control-Allow-Origin"), "*");
  auto first = records.Next();
  ASSERT_TRUE(first);
  EXPECT_EQ(boost::json::parse(*first).at("get_data").as_string(), R"({"marker":["1"]})");

  std::string out = process->Output();
  std::size_t recovered = out.find("middleware recover: handler broke");
  ASSERT_NE(recovered, std::string::npos) << out;
  // The stack is the one of the throw, in the handler, with its source position; on one line, as
  // every break inside a message is written as an escape.
  EXPECT_NE(out.find("testseams::TestProbe(plindor::http::Context&)\\n\t", recovered), std::string::npos) << out;
  EXPECT_NE(out.find("tests/seams/test_probe.cpp:", recovered), std::string::npos) << out;
}

}  // namespace
}  // namespace authtest
