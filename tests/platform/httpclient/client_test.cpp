#include "plindor/platform/httpclient/client.hpp"

#include "tests/support/http_double.hpp"
#include "tests/support/process.hpp"
#include "tests/support/tls_ca.hpp"

#include <gtest/gtest.h>

namespace plindor::httpclient {
namespace {

using testsupport::HttpDouble;
using testsupport::RecordedRequest;
using testsupport::Reply;

Reply Echo(const RecordedRequest& r) {
  return Reply{201, "Created", {{"X-Method", r.method}}, r.body};
}

TEST(HttpClient, SendsMethodHeadersBodyAndReadsTheAnswer) {
  HttpDouble server(Echo);
  Client client(Options{.username = "elastic", .password = "s3cret"});
  auto r = client.Do({"POST", server.url() + "/idx/_search?x=1", {{"Content-Type", "application/json"}}, "{\"a\":1}"});
  ASSERT_TRUE(r.has_value()) << r.error().message;
  EXPECT_EQ(r->status, 201);
  EXPECT_EQ(r->reason, "Created");
  EXPECT_EQ(r->body, "{\"a\":1}");
  ASSERT_NE(r->Find("x-method"), nullptr);
  EXPECT_EQ(*r->Find("X-METHOD"), "POST");
  EXPECT_EQ(r->Find("missing"), nullptr);

  auto seen = server.Requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].path, "/idx/_search");
  EXPECT_EQ(seen[0].query, "x=1");
  EXPECT_EQ(seen[0].Header("content-type"), "application/json");
  EXPECT_EQ(seen[0].Header("authorization"), "Basic ZWxhc3RpYzpzM2NyZXQ=");  // elastic:s3cret
  EXPECT_EQ(seen[0].Header("expect"), "");
}

TEST(HttpClient, ErrorStatusIsAnAnswerNotAFailure) {
  HttpDouble server([](const RecordedRequest&) { return Reply{404, "Not Found", {}, "{\"error\":1}"}; });
  Client client;
  auto r = client.Do({"GET", server.url() + "/nothing"});
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->status, 404);
  EXPECT_EQ(r->reason, "Not Found");
  EXPECT_EQ(r->body, "{\"error\":1}");
}

TEST(HttpClient, RefusedConnectionNamesTheRequest) {
  int port = testsupport::FreePort();
  Client client;
  std::string url = "http://127.0.0.1:" + std::to_string(port) + "/";
  auto r = client.Do({"GET", url});
  ASSERT_FALSE(r.has_value());
  EXPECT_NE(r.error().message.find("GET \"" + url + "\""), std::string::npos) << r.error().message;
}

TEST(HttpClient, PeerThatNeverAnswersHitsTheHeaderTimeout) {
  HttpDouble server([](const RecordedRequest&) { return Reply{.hang = true}; });
  Client client(Options{.header_timeout = std::chrono::milliseconds(300)});
  auto r = client.Do({"GET", server.url() + "/slow"});
  ASSERT_FALSE(r.has_value());
  EXPECT_NE(r.error().message.find("waiting for the answer's headers"), std::string::npos) << r.error().message;
}

TEST(HttpClient, KeepsIdleConnectionsUpToTheLimit) {
  struct Case {
    int max_idle;
    int connections;
  };
  for (Case c : {Case{10, 1}, Case{0, 3}}) {
    HttpDouble server(Echo);
    Client client(Options{.max_idle = c.max_idle});
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(client.Do({"GET", server.url() + "/"}).has_value());
    EXPECT_EQ(server.connections(), c.connections) << "max_idle " << c.max_idle;
  }
}

TEST(HttpClient, VerifiesTheServerCertificate) {
  testsupport::TempDir dir;
  auto ca = testsupport::MakeTestCa(dir.path());
  HttpDouble server(Echo, testsupport::TlsFiles{ca.cert_file, ca.key_file});

  Client trusting(Options{.ca_file = ca.ca_file});
  auto ok = trusting.Do({"GET", server.url() + "/"});
  ASSERT_TRUE(ok.has_value()) << ok.error().message;
  EXPECT_EQ(ok->status, 201);

  // The system store does not know the test CA: the handshake must fail.
  Client system_store;
  auto refused = system_store.Do({"GET", server.url() + "/"});
  EXPECT_FALSE(refused.has_value());
  EXPECT_EQ(server.Requests().size(), 1u);
}

TEST(HostKey, SchemeNameAndPortInLowerCaseWithoutCredentials) {
  struct Case {
    const char* url;
    const char* key;
  } cases[] = {
      {"HTTPS://User:pw@Pay.Example:443/wx/queryAccessToken/?epr=1", "https://pay.example:443"},
      {"https://pay.example/x", "https://pay.example"},
      {"http://127.0.0.1:8080?x=1", "http://127.0.0.1:8080"},
      {"http://[::1]:9200#top", "http://[::1]:9200"},
      {"http://", ""},
      {"http://user@/x", ""},
      {"no-scheme/x", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(HostKey(c.url), c.key) << c.url;
}

// Clients made per call still share their host's bound; a client given its own bound keeps to it.
TEST(HttpClient, ClientsOfOneHostShareItsBoundAndThoseBeyondItAreBusy) {
  HttpDouble server(Echo), elsewhere(Echo);
  tasks::PeerBounds hosts({.cheap = 1, .heavy = 1, .stall = std::chrono::milliseconds(50)});
  tasks::WaitClassScope heavy(tasks::WaitClass::kHeavy);
  auto call = [&](const std::string& url) { return Client(Options{.hosts = &hosts}).Do({"GET", url + "/x"}); };
  ASSERT_TRUE(call(server.url()).has_value());
  auto held = hosts.Enter(HostKey(server.url()));
  ASSERT_TRUE(held.has_value());

  auto busy = call(server.url());
  ASSERT_FALSE(busy.has_value());
  EXPECT_TRUE(tasks::IsPeerBusy(busy.error()));
  const std::string host = server.url().substr(server.url().find("://") + 3);
  EXPECT_EQ(busy.error().message, tasks::PeerStallText(host, std::chrono::milliseconds(50)));
  EXPECT_EQ(server.Requests().size(), 1u) << "a busy call sends nothing";
  EXPECT_TRUE(call(elsewhere.url()).has_value());
  tasks::PeerBound own("Elasticsearch", {.cheap = 1, .heavy = 1});
  EXPECT_TRUE(Client(Options{.bound = &own, .hosts = &hosts}).Do({"GET", server.url() + "/x"}).has_value());

  *held = {};
  EXPECT_TRUE(call(server.url()).has_value());
}

TEST(UrlEncode, EscapesAllButUnreserved) {
  struct Case {
    std::string in;
    bool keep_slash;
    std::string out;
  };
  for (const auto& c : std::vector<Case>{
           {"abcXYZ019-_.~", false, "abcXYZ019-_.~"},
           {"a b/c", false, "a%20b%2Fc"},
           {"a b/c", true, "a%20b/c"},
           {"聊天", false, "%E8%81%8A%E5%A4%A9"},
           {"k=v&x+y", false, "k%3Dv%26x%2By"},
       })
    EXPECT_EQ(UrlEncode(c.in, c.keep_slash), c.out) << c.in;
}

}  // namespace
}  // namespace plindor::httpclient

namespace plindor::httpclient {
namespace {

TEST(HttpClientStream, HeadComesOnceBeforeTheBodyPieces) {
  std::string big(300000, 'z');
  testsupport::HttpDouble server([&](const testsupport::RecordedRequest& r) {
    if (r.path == "/empty") return testsupport::Reply{204, "No Content", {}, ""};
    if (r.path == "/cut") {
      testsupport::Reply cut{200, "OK", {}, big};
      cut.cut_after = 1000;
      return cut;
    }
    return testsupport::Reply{200, "OK", {{"X-K", "v"}}, big};
  });
  Client client;
  for (std::string path : {"/big", "/empty"}) {
    std::vector<std::string> events;
    std::string body;
    auto r = client.Stream({"GET", server.url() + path},
                           {.head =
                                [&](const Response& h) {
                                  events.push_back("head " + std::to_string(h.status));
                                  return true;
                                },
                            .body =
                                [&](std::string_view piece) {
                                  if (events.back() != "body") events.push_back("body");
                                  body.append(piece);
                                  return true;
                                }});
    ASSERT_TRUE(r) << path << ": " << r.error().message;
    EXPECT_TRUE(r->body.empty());
    if (path == "/big") {
      EXPECT_EQ(events, (std::vector<std::string>{"head 200", "body"}));
      EXPECT_EQ(*r->Find("X-K"), "v");
      EXPECT_TRUE(body == big);
    } else {
      EXPECT_EQ(events, (std::vector<std::string>{"head 204"}));
    }
  }

  // A body cut short and a transfer the receiver stops are errors.
  auto cut = client.Stream({"GET", server.url() + "/cut"}, {.head = [](const Response&) { return true; },
                                                          .body = [](std::string_view) { return true; }});
  EXPECT_FALSE(cut);
  auto stopped = client.Stream({"GET", server.url() + "/big"},
                               {.head = [](const Response&) { return true; }, .body = [](std::string_view) { return false; }});
  ASSERT_FALSE(stopped);
  EXPECT_NE(stopped.error().message.find("stopped by the receiver"), std::string::npos) << stopped.error().message;
  EXPECT_TRUE(client.Do({"GET", server.url() + "/big"}).has_value());  // the client is still usable
}

}  // namespace
}  // namespace plindor::httpclient
