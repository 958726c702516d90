// Recovery, CORS and the operation records of the real binary, read back by a NATS subscriber.
#include "tests/server/auth_backend.hpp"
#include "tests/support/gm_server.hpp"
#include "tests/support/record_subscriber.hpp"
#include "tests/support/tcp_proxy.hpp"

#include <boost/json/parse.hpp>

#include <atomic>
#include <regex>
#include <thread>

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
  std::string header_token = TokenOf(kBoss);  // a token of another administrator, in a header of any name
  std::string body = R"({"user_name":"amy","password":"pw-1","newPassword":"pw-2","nested":{"token":"tk-3"},)"
                     R"("note":")" + token + R"("})";
  auto a = Send("POST", "/api/gm/addMaterial?authorization=" + query_token + "&page=2",
                {"authorization: " + token, "token: m2m-shared", "Content-Type: application/json", "User-Agent: e2e",
                 "Cookie: sid=ck-4", "Proxy-Authorization: Basic px-5", "X-Token: " + header_token},
                body);
  ASSERT_TRUE(a);
  ASSERT_NE(a->body.find("pw-1"), std::string::npos) << "the answer itself echoes the body: " << a->body;

  auto text = records.Next();
  ASSERT_TRUE(text) << process->Output();
  for (const std::string& secret :
       std::vector<std::string>{"pw-1", "pw-2", "tk-3", "m2m-shared", "ck-4", "px-5", token, query_token, header_token})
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
  for (const char* masked : {R"("Cookie":["******"])", R"("Proxy-Authorization":["******"])", R"("X-Token":["******"])"})
    EXPECT_NE(headers.find(masked), std::string::npos) << headers;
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
  for (const std::string& secret :
       std::vector<std::string>{"pw-1", "pw-2", "tk-3", "m2m-shared", "ck-4", "px-5", token, query_token, header_token})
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

  // Log lines leave through a background writer.
  EXPECT_TRUE(process->WaitForOutput("middleware recover: handler broke", 10s));
  std::string out = process->Output();
  std::size_t recovered = out.find("middleware recover: handler broke");
  ASSERT_NE(recovered, std::string::npos) << out;
  // The stack is the one of the throw, in the handler, with its source position; on one line, as
  // every break inside a message is written as an escape.
  EXPECT_NE(out.find("testseams::TestProbe(plindor::http::Context&)\\n\t", recovered), std::string::npos) << out;
  EXPECT_NE(out.find("tests/seams/test_probe.cpp:", recovered), std::string::npos) << out;
}

// Pings sent on one kept-alive connection, many at a time, until `stop`: the answers counted.
// They come from 60 addresses of each flooder, forwarded by the proxy on this host that the back
// end trusts: one address's records past a few a second are not published at all, and the back end
// tells this many addresses apart.
std::uint64_t Flood(int port, const std::atomic<bool>& stop, int flooder) {
  testsupport::Connection c(port);
  std::string batch;
  for (int i = 0; i < 64; ++i)
    batch += "GET /api/ping HTTP/1.1\r\nHost: t\r\nX-Forwarded-For: 10.0." + std::to_string(flooder) + "." +
             std::to_string(i % 60 + 1) + "\r\n\r\n";
  std::uint64_t answered = 0;
  while (!stop && c.Send(batch)) {
    for (int i = 0; i < 64; ++i) {
      auto a = c.Read();
      if (!a || a->status != 200) return answered;
      ++answered;
    }
  }
  return answered;
}

TEST_F(AuthOplog, AnAnonymousFloodWhileNatsStallsLosesNoAdministratorsRecordAndCountsItsOwnLosses) {
  // NATS behind a proxy that holds everything while the flood goes on: the records wait in the
  // back end, the anonymous ones fill their room and are lost, counted; the administrator's keep
  // theirs.
  testsupport::TcpProxy proxy(42221);
  backend.Set("NATS_URL", proxy.NatsUrl());
  Start();
  std::string token = "authorization: " + TokenOf(kGm);
  proxy.SetHold(testsupport::TcpProxy::Hold::kBoth);

  std::atomic<bool> stop{false};
  std::atomic<std::uint64_t> pings{0};
  std::vector<std::thread> flooders;
  for (int i = 0; i < 4; ++i) flooders.emplace_back([&, i] { pings += Flood(backend.port(), stop, i + 1); });
  constexpr int kWrites = 50;
  for (int i = 1; i <= kWrites; ++i) {
    auto a = Send("POST", "/api/gm/addMaterial?n=" + std::to_string(i), {token, "Content-Type: application/json"},
                  R"({"n":)" + std::to_string(i) + "}");
    ASSERT_TRUE(a && a->status == 200) << i;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Until the anonymous records are lost: a line within a second of the first.
  bool lost = process->WaitForOutput("records without an administrator lost", std::chrono::seconds(30));
  stop = true;
  for (auto& t : flooders) t.join();
  ASSERT_TRUE(lost) << "the flood of " << pings << " pings never filled the queue";
  proxy.SetHold(testsupport::TcpProxy::Hold::kNothing);

  // Every record the back end kept reaches the stream once the proxy lets it through. The
  // records go out in the order they were queued, on one connection, so a record queued after
  // the flood is stored after every one kept before it.
  testsupport::JetStreamAdmin admin;
  auto marker = Send("GET", "/api/user/me?marker=1", {token});
  ASSERT_TRUE(marker && marker->status == 200);
  auto holds_marker = [&] {
    for (const std::string& body : admin.Bodies(stream))
      if (boost::json::parse(body).at("path").as_string() == "/api/user/me") return true;
    return false;
  };
  bool marked = false;
  for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
       !(marked = holds_marker()) && std::chrono::steady_clock::now() < until;)
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  ASSERT_TRUE(marked) << "the record queued after the flood never reached the stream";
  process->Stop();  // writes the count of the last second's losses
  // The lines without their colours.
  std::string out = std::regex_replace(process->Output(), std::regex("\x1b\\[[0-9;]*m"), "");
  std::uint64_t counted = 0;
  for (std::size_t at = 0; (at = out.find("without an administrator lost", at)) != std::string::npos; ++at) {
    std::size_t n = out.find("count=", at);
    ASSERT_NE(n, std::string::npos) << out.substr(at, out.find('\n', at) - at);
    counted += std::stoull(out.substr(n + 6));
  }
  EXPECT_EQ(out.find("record lost"), std::string::npos) << "an administrator's record was lost";
  // Those of an address past its rate were counted and never published.
  std::uint64_t unpublished = 0;
  for (std::size_t at = 0; (at = out.find("operation records not published", at)) != std::string::npos; ++at) {
    std::size_t n = out.find("unpublished=", at);
    ASSERT_NE(n, std::string::npos) << out.substr(at, out.find('\n', at) - at);
    unpublished += std::stoull(out.substr(n + 12));
  }

  std::vector<std::string> writes;
  std::uint64_t stored_pings = 0;
  for (const std::string& body : admin.Bodies(stream)) {
    auto r = boost::json::parse(body).as_object();
    if (r.at("path").as_string() == "/api/ping") ++stored_pings;
    else if (r.at("path").as_string() != "/api/user/me") writes.emplace_back(r.at("get_data").as_string());
  }
  std::vector<std::string> expected;
  for (int i = 1; i <= kWrites; ++i) expected.push_back(R"({"n":[")" + std::to_string(i) + R"("]})");
  // Each once, in the order sent: the administrators' records keep their order while NATS stalls.
  EXPECT_EQ(writes, expected);
  EXPECT_GT(counted, 0u);
  EXPECT_EQ(stored_pings + counted + unpublished, pings.load())
      << stored_pings << " stored, " << counted << " counted as lost, " << unpublished << " not published";
  admin.DeleteStream(stream);
}

}  // namespace
}  // namespace authtest
