/*
 * Runs sDrainageServer against a live etcd and compares the exact text it stores with what its
 * getters answer. The fixture owns the etcd client and lends it as a raw pointer to the server
 * objects that svc() builds, so the client has to outlive them. White list tests also insert
 * server_option rows, because those decide whether a list collapses to "all". Tests without the
 * fixture check the number readers and the prefix taken from the environment, and the final test
 * puts an HTTP gateway before etcd to make a write fail.
 */
#include "plindor/service/deploy/drainage_server.hpp"

#include "plindor/platform/etcd/client.hpp"
#include "plindor/platform/httpclient/client.hpp"
#include "tests/service/admin_databases.hpp"
#include "tests/support/http_double.hpp"

#include <boost/json/serialize.hpp>
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstdlib>
#include <limits>
#include <optional>

namespace plindor::service {
namespace {

using namespace std::chrono_literals;

// GoogleTest builds a new fixture object for each test, so prefix_ is generated anew and the keys
// of one test do not meet those of another.
class LoginParams : public AdminDatabases {
 protected:
  void SetUp() override {
    AdminDatabases::SetUp();
    auto c = etcd::Client::Connect(testsupport::kEtcdUrl, 3s);
    ASSERT_TRUE(c) << c.error().message;
    etcd_ = std::move(*c);
  }
  void TearDown() override {
    // A test that writes some other key must add it here, or it stays in etcd. maxDeployServerId()
    // returns a key as well, despite its name.
    for (const auto& k : {svc().key(), svc().newerServersKey(), svc().maxOpendServerIdKey(), svc().maxDeployServerId(),
                          svc().whiteListKey()})
      etcd_->Delete(k);
    AdminDatabases::TearDown();
  }
  sDrainageServer svc() const { return sDrainageServer(prefix_, etcd_.get()); }
  std::optional<std::string> Stored(const std::string& key) {
    // Two layers: the outer result fails when the request fails, the inner one is empty when the
    // key is missing. Both end as nullopt, but a failed request also fails the test.
    auto kv = etcd_->Get(key);
    EXPECT_TRUE(kv);
    return kv && *kv ? std::optional<std::string>((*kv)->value) : std::nullopt;
  }
  // Puts raw text past the Edit methods, so a test can plant values they would not write. A failed
  // assertion leaves this helper, not the calling test.
  void Store(const std::string& key, const std::string& value) { ASSERT_TRUE(etcd_->Put(key, value)); }
  static std::string Data(const utility::Response& r) {
    EXPECT_EQ(r.code, 0) << r.msg;
    return r.data ? boost::json::serialize(*r.data) : "<none>";
  }

  std::string prefix_ = testsupport::UniqueName("loginparams") + "/";
  std::unique_ptr<etcd::Client> etcd_;
};

TEST_F(LoginParams, EveryLeafIsWrittenAndReadBackByteForByte) {
  auto s = svc();
  EXPECT_EQ(s.key(), prefix_ + "defaultGates");
  EXPECT_EQ(sDrainageServer(std::string(kLoginParamsPrefix)).maxOpendServerIdKey(),
            "morva/servers/loginparams/maxOpendServerId");
  // Nothing is stored yet: a missing gate or white list reads as [], whereas missing display
  // leaves read as null and 0.
  EXPECT_EQ(Data(s.Get({})), "[]");
  EXPECT_EQ(Data(s.GetDisplay({})), R"({"server_ids":null,"maxOpendServerId":0,"maxDeployServerId":0})");
  EXPECT_EQ(Data(s.GetWhiteList({})), "[]");

  ASSERT_EQ(s.Edit({}, {5, 3, 5}).code, 0);
  EXPECT_EQ(Stored(s.key()), "[5,3,5]");
  EXPECT_EQ(Data(s.Get({})), "[5,3,5]");

  ASSERT_EQ(s.EditDisplay({}, {}, 12, 0).code, 0);
  EXPECT_EQ(Stored(s.newerServersKey()), "[]");
  EXPECT_EQ(Stored(s.maxOpendServerIdKey()), "12");
  EXPECT_EQ(Stored(s.maxDeployServerId()), "0");
  ASSERT_EQ(s.EditDisplay({}, {7, 8}, 9, -1).code, 0);
  EXPECT_EQ(Stored(s.newerServersKey()), "[7,8]");
  EXPECT_EQ(Stored(s.maxDeployServerId()), "-1");
  EXPECT_EQ(Data(s.GetDisplay({})), R"({"server_ids":[7,8],"maxOpendServerId":9,"maxDeployServerId":-1})");

  // Three servers exist and two are listed, so the list stays per server. As text "10" sorts
  // before "5".
  Sql("INSERT INTO {db}.server_option (name, server_id, db_id) VALUES ('a', 3, 1), ('b', 5, 1), ('c', 10, 1)");
  ASSERT_EQ(s.EditWhiteList({}, {5, 10}, "1001,1002").code, 0);
  EXPECT_EQ(Stored(s.whiteListKey()), R"({"10":[1001,1002],"5":[1001,1002]})") << "keys in text order";
}

TEST_F(LoginParams, WhiteListIsAllOnlyForZeroOrEveryServer) {
  Sql("INSERT INTO {db}.server_option (name, server_id, db_id) VALUES ('a', 3, 1), ('b', 5, 1)");
  auto s = svc();
  struct Case {
    std::vector<std::int64_t> ids;
    std::string players, stored;
  };
  // The table holds servers 3 and 5. {5,3} covers both and becomes "all"; {3,4} also has two ids
  // but lacks 5, so both ids keep their own key, even 4, which has no row. A 0 gives "all"
  // whatever stands beside it. Among the players 010 is octal 8, " 2" is dropped for its blank,
  // and duplicates stay.
  for (const auto& c : std::vector<Case>{
           {{3}, "1,2", R"({"3":[1,2]})"},
           {{3, 3}, "", R"({"3":[]})"},  // two ids, two servers, but not every server
           {{3, 4}, "", R"({"3":[],"4":[]})"},
           {{5, 3}, "7", R"({"all":[7]})"},
           {{5, 3, 3}, "", R"({"all":[]})"},
           {{5, 0, 4}, "", R"({"all":[]})"},
           // Read as the login servers read them; pieces that do not read, or not above 0, are dropped.
           {{3}, "1, 2,abc,-3,0x10,010,12.0,0,99999999999999999999,0o7", R"({"3":[1,16,8,12,7]})"},
           {{3}, "4,4", R"({"3":[4,4]})"},
       }) {
    ASSERT_EQ(s.EditWhiteList({}, c.ids, c.players).code, 0);
    EXPECT_EQ(Stored(s.whiteListKey()), c.stored) << c.players;
  }
}

TEST_F(LoginParams, StoredValuesAreDecodedOrRefused) {
  auto s = svc();
  // "all" comes back as server id 0, the same 0 that EditWhiteList turns into "all", and the
  // repeated player 1 is kept.
  Store(s.whiteListKey(), R"({"all":[1,1,2]})");
  EXPECT_EQ(Data(s.GetWhiteList({})), R"({"server_ids":[0],"player_ids":"1,1,2"})");
  // Per-server lists are merged without repeats: 1,2 and 2,3 give 1,2,3.
  Store(s.whiteListKey(), R"({"3":[1,2],"5":[2,3]})");
  EXPECT_EQ(Data(s.GetWhiteList({})), R"({"server_ids":[3,5],"player_ids":"1,2,3"})");
  Store(s.whiteListKey(), R"({"3":["x"]})");
  EXPECT_EQ(s.GetWhiteList({}).code, 50001);

  Store(s.key(), "null");
  EXPECT_EQ(Data(s.Get({})), "null");
  // 2147483648 is one above the signed 32-bit maximum; the others are a wrong type, a fraction and
  // cut-off JSON.
  for (const char* bad : {"[2147483648]", "{}", "[1.5]", "[1,"}) {
    Store(s.key(), bad);
    auto r = s.Get({});
    EXPECT_EQ(r.code, 50001) << bad;
    EXPECT_FALSE(r.msg.empty());
  }

  struct Stored32 {
    std::string text;
    std::int64_t value;
  };
  // Unlike the gates, an unreadable maximum reads as 0 with code 0. A value too wide keeps its low
  // 32 bits: 4294967297 is 2^32 + 1 and gives 1.
  for (const auto& c : std::vector<Stored32>{{"abc", 0}, {"0x10", 16}, {"0o17", 15}, {"012", 10}, {"12.0", 12}, {" 12", 0},
                                             {"4294967297", 1}, {"-5", -5}}) {
    Store(s.maxOpendServerIdKey(), c.text);
    auto r = s.GetDisplay({});
    ASSERT_EQ(r.code, 0);
    EXPECT_EQ(r.data->at("maxOpendServerId").as_int64(), c.value) << c.text;
  }
}

TEST(RoutingNumbers, ReadWithTheirBasePrefix) {
  struct Case {
    std::string_view text;
    std::optional<std::int64_t> value;
  };
  constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  // A leading 0 means octal, so "012" is 10 and "08" fails. The sign counts in the range check:
  // 0x8000000000000000 fits with a minus and is one too large without.
  for (const auto& c : std::vector<Case>{
           {"12", 12}, {"+12", 12}, {"-12", -12}, {"0", 0}, {"-0", 0}, {"00", 0},
           {"0x10", 16}, {"0X1f", 31}, {"-0x10", -16}, {"0o17", 15}, {"0O17", 15}, {"012", 10}, {"0b101", 5},
           {"0B1", 1}, {"08", std::nullopt}, {"0b2", std::nullopt}, {"0o8", std::nullopt}, {"0xg", std::nullopt},
           {"0x", std::nullopt}, {"0o", std::nullopt}, {"-", std::nullopt}, {"", std::nullopt},
           // Single underscores between digits or after a prefix, as in 1_000.
           {"1_000", 1000}, {"0x_10", 16}, {"0_12", 10}, {"1__0", std::nullopt}, {"_1", std::nullopt},
           {"1_", std::nullopt},
           // A dot and zeros only.
           {"12.0", 12}, {"12.00", 12}, {"0x10.0", 16}, {"12.", std::nullopt}, {".0", std::nullopt},
           {"12.5", std::nullopt}, {"1.0.0", std::nullopt}, {"1e3", std::nullopt},
           // No blanks, no second sign.
           {" 12", std::nullopt}, {"12 ", std::nullopt}, {"+-1", std::nullopt}, {"1 2", std::nullopt},
           // 64 bits, both ends.
           {"9223372036854775807", kMax}, {"-9223372036854775808", kMin}, {"0x7fffffffffffffff", kMax},
           {"-0x8000000000000000", kMin}, {"9223372036854775808", std::nullopt},
           {"0x8000000000000000", std::nullopt}, {"99999999999999999999", std::nullopt},
       }) {
    EXPECT_EQ(ReadRoutingNumber(c.text), c.value) << c.text;
  }
  // White list keys are decimal: the writer stores them so.
  for (const auto& c : std::vector<Case>{{"5", 5}, {"-5", -5}, {"+5", 5}, {"0x10", std::nullopt},
                                         {"012", 12}, {"1_0", std::nullopt}, {"12.0", std::nullopt},
                                         {"all", std::nullopt}, {"-9223372036854775808", kMin}}) {
    // Here a leading zero does not change the base: "012" is 12, not 10.
    EXPECT_EQ(ReadDecimalId(c.text), c.value) << c.text;
  }
}

TEST(LoginParamsPrefix, OnlyADebugBackEndMayMoveIt) {
  ::setenv("LOGIN_PARAMS_ETCD_PREFIX", "elsewhere/", 1);
  ::setenv("ADMIN_MODE", "release", 1);
  // The override is set but ignored while the mode is release. The environment belongs to the
  // whole process, hence the unsetenv calls at the end.
  EXPECT_EQ(LoginParamsPrefix(), "morva/servers/loginparams/");
  EXPECT_EQ(sDrainageServer().whiteListKey(), "morva/servers/loginparams/serverWhiteList");
  ::setenv("ADMIN_MODE", "debug", 1);
  EXPECT_EQ(sDrainageServer().whiteListKey(), "elsewhere/serverWhiteList");
  ::unsetenv("LOGIN_PARAMS_ETCD_PREFIX");
  ::unsetenv("ADMIN_MODE");
}

std::string Base64(const std::string& in) {
  std::string out(4 * ((in.size() + 2) / 3), '\0');
  // EVP_EncodeBlock also writes a closing NUL, which lands on the string's own terminator, and
  // returns the length without it. Four input bytes give eight characters.
  out.resize(EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                             reinterpret_cast<const unsigned char*>(in.data()), static_cast<int>(in.size())));
  return out;
}

TEST_F(LoginParams, AnEditDisplayThatFailsChangesNothing) {
  auto s = svc();
  ASSERT_EQ(s.EditDisplay({}, {1}, 2, 3).code, 0);
  // A gateway in front of etcd that refuses every request naming the last of the three keys.
  std::string refused = Base64(s.maxDeployServerId());
  httpclient::Client forward;
  // The handler captures refused and forward by reference, so both are declared before the gateway
  // and destroyed after it.
  testsupport::HttpDouble gateway([&](const testsupport::RecordedRequest& r) {
    // etcd's JSON interface carries keys in base64, so the encoded key is what appears in a body.
    if (r.body.find(refused) != std::string::npos)
      return testsupport::Reply{.status = 500, .reason = "Internal Server Error",
                                .body = R"({"error":"injected","code":13,"message":"injected failure"})"};
    auto a = forward.Do({"POST", std::string(testsupport::kEtcdUrl) + r.target,
                         {{"Content-Type", "application/json"}}, r.body});
    if (!a) return testsupport::Reply{.status = 502, .reason = "Bad Gateway"};
    return testsupport::Reply{.status = static_cast<int>(a->status), .body = a->body};
  });
  auto via = etcd::Client::Connect(gateway.url(), 3s);
  ASSERT_TRUE(via) << via.error().message;
  // Only this object goes through the gateway; s and Stored() reach etcd directly and can still
  // read the refused key.
  sDrainageServer failing(prefix_, via->get());
  auto r = failing.EditDisplay({}, {7, 8}, 9, 10);
  EXPECT_EQ(r.code, 50001);
  EXPECT_EQ(r.msg, "etcd: injected failure");
  // Had the three keys been put by separate requests, the first two could have gone through and
  // would now hold [7,8] and 9.
  EXPECT_EQ(Stored(s.newerServersKey()), "[1]");
  EXPECT_EQ(Stored(s.maxOpendServerIdKey()), "2");
  EXPECT_EQ(Stored(s.maxDeployServerId()), "3");
}

}  // namespace
}  // namespace plindor::service
