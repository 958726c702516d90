/*
 * Runs the Elasticsearch client against an HTTPS double and checks what goes over the wire and
 * what comes back. Each client is made by Create, which judges the settings, and then sends
 * requests whose HTTP status is handed back as data. A failed result is kept for bad settings and
 * for connections that could not be made.
 */
#include "plindor/elastic/client.hpp"

#include "tests/support/es_double.hpp"

#include <gtest/gtest.h>

namespace plindor::elastic {
namespace {

TEST(ElasticClient, SearchAndCountPostJsonToTheIndex) {
  testsupport::EsDouble es("elastic", "pw");
  es.Answer("/login_logs_202401/_search", {200, "OK", {}, R"({"hits":{"hits":[]}})"});
  es.Answer("/changed_logs_*/_count", {200, "OK", {}, R"({"count":7})"});
  auto client = Client::Create({es.url(), "elastic", "pw", es.ca_file()});
  ASSERT_TRUE(client.has_value()) << client.error().message;

  auto search = (*client)->Search("login_logs_202401", R"({"size":1})");
  ASSERT_TRUE(search.has_value()) << search.error().message;
  EXPECT_EQ(search->status, 200);
  EXPECT_EQ(search->body, R"({"hits":{"hits":[]}})");
  auto count = (*client)->Count("changed_logs_*", R"({"query":{}})");
  ASSERT_TRUE(count.has_value());
  EXPECT_EQ(count->body, R"({"count":7})");

  // Two entries for one Search and one Count show that Create itself sends nothing.
  auto seen = es.Requests();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].method, "POST");
  EXPECT_EQ(seen[0].body, R"({"size":1})");
  EXPECT_EQ(seen[0].Header("content-type"), "application/json");
  EXPECT_EQ(seen[1].path, "/changed_logs_*/_count");
}

TEST(ElasticClient, ErrorStatusIsHandedBackWithReasonAndBody) {
  testsupport::EsDouble es;
  // The slash added to the address must not end up doubled in the request path, which is compared
  // below.
  auto client = Client::Create({es.url() + "/", "", "", es.ca_file()});
  ASSERT_TRUE(client.has_value());
  auto r = (*client)->Search("missing", "{}");
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->status, 404);
  EXPECT_EQ(r->reason, "Not Found");
  EXPECT_NE(r->body.find("index_not_found_exception"), std::string::npos);
  EXPECT_EQ(es.Requests().back().path, "/missing/_search");
}

TEST(ElasticClient, ServerCertificateMustChainToATrustedCa) {
  testsupport::EsDouble es;
  auto trusted = Client::Create({es.url(), "", "", es.ca_file()});
  ASSERT_TRUE(trusted.has_value());
  EXPECT_TRUE((*trusted)->Info().has_value());

  // Without the test CA only the system store is trusted, which does not know it.
  auto untrusted = Client::Create({es.url(), "", "", ""});
  // Creation succeeds because nothing has been connected yet; the certificate is first judged when
  // Info opens a connection.
  ASSERT_TRUE(untrusted.has_value());
  auto r = (*untrusted)->Info();
  EXPECT_FALSE(r.has_value());
  EXPECT_EQ(es.Requests().size(), 1u);  // only the trusted client's request got through
}

TEST(ElasticClient, CreateRejectsBadSettings) {
  struct Case {
    Options options;
    std::string fragment;
  };
  // localhost:9200 passes as an address but fails on its scheme, since the part ahead of the colon
  // is read as one. The unreadable CA file is reported here and not at the first request.
  for (const auto& c : std::vector<Case>{
           {{"not a url"}, "invalid address"},
           {{"ftp://127.0.0.1:9200"}, "neither http nor https"},
           {{"localhost:9200"}, "neither http nor https"},
           {{"https://127.0.0.1:9200", "", "", "/nonexistent/ca.pem"}, "cannot read the CA file"},
       }) {
    auto r = Client::Create(c.options);
    ASSERT_FALSE(r.has_value()) << c.options.addr;
    EXPECT_NE(r.error().message.find(c.fragment), std::string::npos) << r.error().message;
  }
}

}  // namespace
}  // namespace plindor::elastic
