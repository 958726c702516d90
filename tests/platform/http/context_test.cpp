#include "plindor/platform/http/context.hpp"

#include <gtest/gtest.h>

namespace plindor::http {
namespace {

TEST(Query, ParsesInOrderAndDecodes) {
  QueryParams q = ParseQuery("a=1&b=x+y&a=%32&empty=&flag&&bad=%zz&c=%E4%B8%AD");
  QueryParams want = {{"a", "1"}, {"b", "x y"}, {"a", "2"}, {"empty", ""}, {"flag", ""}, {"c", "中"}};
  EXPECT_EQ(q, want);

  Request r;
  r.raw_query = "authorization=abc&authorization=def";
  Context c(std::move(r));
  EXPECT_EQ(c.Query("authorization"), "abc");
  EXPECT_EQ(c.Query("missing"), "");
}

TEST(Query, PercentDecodeRefusesMalformedEscapes) {
  struct Case {
    std::string in;
    bool ok;
    std::string out;
  };
  for (const Case& k : std::vector<Case>{{"/a%2Fb", true, "/a/b"},
                                         {"%2e%2E", true, ".."},
                                         {"a+b", true, "a+b"},
                                         {"%", false, ""},
                                         {"%4", false, ""},
                                         {"%g1", false, ""},
                                         {"x%00y", true, std::string("x\0y", 3)}}) {
    std::string out;
    EXPECT_EQ(PercentDecode(k.in, out, false), k.ok) << k.in;
    if (k.ok) {
      EXPECT_EQ(out, k.out) << k.in;
    }
  }
}

TEST(Headers, NamesIgnoreCaseAndSetReplacesAll) {
  Headers h;
  h.Add("Authorization", "a");
  h.Add("authorization", "b");
  EXPECT_EQ(h.Get("AUTHORIZATION"), "a");
  EXPECT_EQ(h.GetAll("authorization").size(), 2u);
  h.Set("AuThOrIzAtIoN", "c");
  EXPECT_EQ(h.size(), 1u);
  EXPECT_EQ(h.Get("authorization"), "c");
  EXPECT_FALSE(h.Has("token"));

  // Lasting fields read and give way like copied ones, and copies of them stay valid.
  h.AddLasting("Access-Control-Allow-Origin", "*");
  h.SetLasting("X-Kept", "one");
  h.SetLasting("x-kept", "two");
  Headers copy = h;
  h.Set("access-control-allow-origin", std::string(40, 'o'));
  EXPECT_EQ(h.Get("Access-Control-Allow-Origin"), std::string(40, 'o'));
  EXPECT_EQ(copy.Get("access-control-allow-origin"), "*");
  EXPECT_EQ(copy.GetAll("X-KEPT"), std::vector<std::string_view>{"two"});
  EXPECT_EQ(h.size(), 3u);
}

TEST(ClientIP, ForwardedAddressesAreTrustedOnlyFromALocalProxy) {
  struct Case {
    std::string peer, forwarded_for, real_ip, want;
  };
  const std::vector<Case> cases = {
      {"203.0.113.9", "", "", "203.0.113.9"},
      {"203.0.113.9", "198.51.100.1", "198.51.100.2", "203.0.113.9"},  // not a proxy of ours
      {"127.0.0.1", "", "", "127.0.0.1"},
      {"127.0.0.1", "198.51.100.1", "", "198.51.100.1"},
      {"127.0.0.1", "10.0.0.1, 198.51.100.1", "", "198.51.100.1"},      // the nearest hop wins
      {"127.0.0.1", "198.51.100.1, 127.0.0.1", "", "198.51.100.1"},     // local hops are skipped
      {"::1", "2001:db8::5", "", "2001:db8::5"},
      {"127.0.0.1", "not-an-ip", "198.51.100.2", "198.51.100.2"},
      {"127.0.0.1", "", "198.51.100.2", "198.51.100.2"},
      {"127.0.0.1", "127.0.0.2", "", "127.0.0.1"},
  };
  for (const auto& k : cases) {
    Headers h;
    if (!k.forwarded_for.empty()) h.Add("X-Forwarded-For", k.forwarded_for);
    if (!k.real_ip.empty()) h.Add("X-Real-IP", k.real_ip);
    EXPECT_EQ(ResolveClientIP(k.peer, h), k.want) << k.peer << " | " << k.forwarded_for << " | " << k.real_ip;
  }
}

TEST(ClientIP, ASetListNamesTheOnlyTrustedProxies) {
  auto trusted = TrustedProxies::Parse(" 10.0.0.5, 10.1.0.0/16 2001:db8:1::/48,");
  ASSERT_TRUE(trusted) << trusted.error().message;
  struct Case {
    std::string peer, forwarded_for, want;
  };
  const std::vector<Case> cases = {
      {"10.0.0.5", "198.51.100.1", "198.51.100.1"},
      {"10.0.0.6", "198.51.100.1", "10.0.0.6"},  // not listed
      {"10.1.200.7", "198.51.100.1, 10.0.0.5", "198.51.100.1"},
      {"::ffff:10.0.0.5", "198.51.100.1", "198.51.100.1"},
      {"2001:db8:1:ff::1", "2001:db8:2::1", "2001:db8:2::1"},
      {"2001:db8:2::1", "198.51.100.1", "2001:db8:2::1"},
      {"127.0.0.1", "198.51.100.1", "127.0.0.1"},  // a set list replaces the loopback default
      // A client who forges hops in front of the proxy's own gets its real address.
      {"10.0.0.5", "127.0.0.1, 203.0.113.4", "203.0.113.4"},
  };
  for (const auto& k : cases) {
    Headers h;
    h.Add("X-Forwarded-For", k.forwarded_for);
    EXPECT_EQ(ResolveClientIP(k.peer, h, *trusted), k.want) << k.peer << " | " << k.forwarded_for;
  }
  for (std::string_view empty : {"", " , "}) {
    auto loopback = TrustedProxies::Parse(empty);
    ASSERT_TRUE(loopback);
    EXPECT_TRUE(loopback->Trusts("127.8.0.1"));
    EXPECT_TRUE(loopback->Trusts("::1"));
    EXPECT_FALSE(loopback->Trusts("10.0.0.5"));
  }
  for (std::string_view bad : {"10.0.0", "10.0.0.0/33", "::/129", "10.0.0.0/", "10.0.0.0/8x", "proxy.example"}) {
    auto r = TrustedProxies::Parse(bad);
    ASSERT_FALSE(r) << bad;
    EXPECT_NE(r.error().message.find(bad), std::string::npos) << r.error().message;
  }
}

// One client for bans, ranks, rates and shares: an IPv6 address by its /64 in one spelling, an
// IPv4 one (mapped or not) as itself, anything else as it was written.
TEST(ClientIP, AddressKeysCountAnIPv6AddressByItsSlash64) {
  const std::pair<const char*, const char*> cases[] = {
      {"192.0.2.7", "192.0.2.7"},
      {"::ffff:192.0.2.7", "192.0.2.7"},
      {"2001:db8:1:2::1", "2001:db8:1:2::/64"},
      {"2001:DB8:1:2:ffff:ffff:ffff:ffff", "2001:db8:1:2::/64"},
      {"2001:0db8:0001:0002:0:0:0:9", "2001:db8:1:2::/64"},
      {"2001:db8:1:3::1", "2001:db8:1:3::/64"},
      {"::1", "::/64"},
      {"fe80::1%eth0", "fe80::1%eth0"},
      {"not an address", "not an address"},
      {"", ""},
  };
  for (const auto& [ip, key] : cases) {
    EXPECT_EQ(AddressKey(ip), key) << ip;
    // The request's own, which every place that counts its client reads.
    EXPECT_EQ(Context(Request{.client_ip = ip}).ClientAddressKey(), key) << ip;
  }
}

TEST(ContextAnswer, DataReplacesAndValuesAreTyped) {
  Context c;
  c.String(500, "partial");
  c.Data(200, "application/json; charset=utf-8", "{}");
  EXPECT_EQ(c.Status(), 200);
  EXPECT_EQ(c.ResponseBody(), "{}");
  EXPECT_EQ(c.Ans().headers.GetAll("Content-Type").size(), 1u);

  c.Set("admin_id", std::int64_t{7});
  ASSERT_NE(c.Value<std::int64_t>("admin_id"), nullptr);
  EXPECT_EQ(*c.Value<std::int64_t>("admin_id"), 7);
  EXPECT_EQ(c.Value<int>("admin_id"), nullptr);  // another type is no match
  EXPECT_EQ(c.Value<std::int64_t>("user"), nullptr);
}

// Middleware keep the address of a value they read while later ones attach more: no value may
// move, however many there are, and setting a key again replaces its value where it is.
TEST(ContextValues, StayWhereTheyAreAsMoreAreAttached) {
  Context c;
  c.Set("user", std::string(40, 'u'));
  c.Set("admin_id", std::int64_t{7});
  const std::string* user = c.Value<std::string>("user");
  const std::int64_t* id = c.Value<std::int64_t>("admin_id");
  ASSERT_NE(user, nullptr);
  ASSERT_NE(id, nullptr);
  for (int i = 0; i < 40; ++i) c.Set("key" + std::to_string(i), std::int64_t{i});
  EXPECT_EQ(c.Value<std::string>("user"), user);
  EXPECT_EQ(c.Value<std::int64_t>("admin_id"), id);
  EXPECT_EQ(*id, 7);
  for (int i = 0; i < 40; ++i) {
    const std::int64_t* v = c.Value<std::int64_t>("key" + std::to_string(i));
    ASSERT_NE(v, nullptr) << i;
    EXPECT_EQ(*v, i);
  }
  c.Set("admin_id", std::int64_t{8});
  c.Set("key39", std::int64_t{-1});
  EXPECT_EQ(c.Value<std::int64_t>("admin_id"), id);
  EXPECT_EQ(*id, 8);
  EXPECT_EQ(*c.Value<std::int64_t>("key39"), -1);
  Context moved = std::move(c);
  EXPECT_EQ(moved.Value<std::int64_t>("admin_id"), id);  // a moved context keeps its values' places
  EXPECT_EQ(*moved.Value<std::int64_t>("key39"), -1);
}

TEST(ContextAnswer, RedirectEscapesTheLocationInItsBody) {
  Request r;
  r.method = "GET";
  Context c(std::move(r));
  c.Redirect(301, "/a?x=<b>&y=\"");
  EXPECT_EQ(c.Ans().headers.Get("Location"), "/a?x=<b>&y=\"");
  EXPECT_EQ(c.ResponseBody(), "<a href=\"/a?x=&lt;b&gt;&amp;y=&#34;\">Moved Permanently</a>.\n\n");
}

}  // namespace
}  // namespace plindor::http
