/*
 * Checks the life of a login token: GenerateToken signs a user's claims, ParseToken verifies and
 * reads them back, and GetAuthorization and CurrentUser fetch the token text and the attached
 * claims from a request context. The key and the time are passed in, so expiry can be tested to
 * the second without waiting. Forge signs header and claims text that GenerateToken would not
 * write, which lets a refusal be tested behind a matching signature. Several tests parse the same
 * token more than once, because ParseToken keeps tokens it has seen and must still check them each
 * time.
 */
#include "plindor/utility/token.hpp"

#include "plindor/platform/http/context.hpp"
#include "plindor/utility/jwt.hpp"

#include <boost/json/parse.hpp>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <optional>
#include <string>

namespace plindor::utility {
namespace {

constexpr std::string_view kKey = "test-key";
// The clock handed to the calls below. Thirty days are 2592000 seconds, so a token issued now ends
// at 1700000000 + 2592000 = 1702592000, the exp value used throughout.
constexpr std::int64_t kNow = 1'700'000'000;

// Sets no expiry, so an expiry found in a token made from these claims was put there by
// GenerateToken.
UserClaims Amy() {
  UserClaims c;
  c.ID = 7;
  c.UserName = "amy";
  c.RoleId = 3;
  c.Avatar = "a.png";
  c.Nickname = "Amy";
  return c;
}

// A token with any header and claims text, signed with HMAC-SHA256 as given.
std::string Forge(std::string_view header, std::string_view claims, std::string_view key = kKey) {
  // The signature covers the two encoded segments and the dot between them, not the raw JSON.
  std::string signing = Base64UrlEncode(header) + "." + Base64UrlEncode(claims);
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  // HMAC reports how many bytes it wrote, 32 for SHA-256. The buffer is larger, so len decides how
  // much of it is encoded.
  HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(signing.data()),
       signing.size(), mac, &len);
  return signing + "." + Base64UrlEncode(std::string_view(reinterpret_cast<const char*>(mac), len));
}

constexpr std::string_view kHS256 = R"({"alg":"HS256","typ":"JWT"})";

TEST(GenerateToken, WritesTheClaimsInOrderWithAThirtyDayExpiry) {
  auto token = GenerateToken(Amy(), kKey, kNow);
  ASSERT_TRUE(token);
  std::string_view t = *token;
  // The first and last dots bound the claims segment, which runs from a + 1 up to but not
  // including b.
  std::size_t a = t.find('.'), b = t.rfind('.');
  EXPECT_EQ(t.substr(0, a), "eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9");
  EXPECT_EQ(*Base64UrlDecode(t.substr(a + 1, b - a - 1)),
            R"({"user_id":7,"user_name":"amy","role_id":3,"avatar":"a.png","nickname":"Amy","exp":1702592000})");
  // Segments are base64url without padding; a trailing = is among the refused cases further down.
  EXPECT_EQ(t.find('='), std::string_view::npos);

  auto back = ParseToken(*token, kKey, kNow);
  ASSERT_TRUE(back) << back.error().message;
  EXPECT_EQ(back->ID, 7);
  EXPECT_EQ(back->UserName, "amy");
  EXPECT_EQ(back->RoleId, 3);
  EXPECT_EQ(back->Avatar, "a.png");
  EXPECT_EQ(back->Nickname, "Amy");
  // Expiry is held as a double. Whole seconds of this size are exact in it, so plain equality
  // works.
  EXPECT_EQ(back->Registered.expires_at, 1702592000.0);
}

// Whatever expiry the claims came with, an issued token carries its own, so that none passes for ever.
TEST(GenerateToken, AlwaysSetsItsOwnExpiry) {
  // No expiry, zero, and one second after the epoch. If either number were kept, the token would
  // be long expired at kNow and the parse below would fail.
  for (std::optional<double> given : {std::optional<double>(), std::optional<double>(0.0), std::optional<double>(1.0)}) {
    UserClaims c = Amy();
    c.Registered.expires_at = given;
    auto token = GenerateToken(c, kKey, kNow);
    ASSERT_TRUE(token);
    auto back = ParseToken(*token, kKey, kNow);
    ASSERT_TRUE(back) << back.error().message;
    EXPECT_EQ(back->Registered.expires_at, static_cast<double>(kNow + kEffectTime));
  }
}

TEST(ParseToken, ExpiresOneSecondAfterItsLastValidSecond) {
  auto token = GenerateToken(Amy(), kKey, kNow);
  ASSERT_TRUE(token);
  // The end is inclusive: 1702592000 still passes and 1702592001 does not.
  EXPECT_TRUE(ParseToken(*token, kKey, kNow + kEffectTime));
  EXPECT_FALSE(ParseToken(*token, kKey, kNow + kEffectTime + 1));
  EXPECT_FALSE(ParseToken(*token, "another-key", kNow));
}

TEST(ParseToken, AcceptsOnlyWellFormedHS256TokensWithValidTimesAndTypes) {
  auto good = *GenerateToken(Amy(), kKey, kNow);
  std::string edited = good;
  // The index is that of the third character of the claims segment. Flipping its lowest bit turns
  // J into K, which is also a base64url character, so the segment still decodes but the signature
  // no longer matches.
  edited[good.find('.') + 3] ^= 1;  // one bit of the claims
  // These claims would pass at kNow, so the header, key and unsigned cases that use them are
  // refused for their own fault.
  const std::string claims = R"({"user_id":7,"exp":1702592000})";
  struct Case {
    std::string name, token;
    bool ok;
  };
  // Limits are tried on both sides: exp equal to kNow passes and one second less fails, while nbf
  // and iat equal to kNow pass. 18446744073709551615 is 2^64 - 1, too large for the signed 64-bit
  // user id. Among the cut tokens, keeping the last dot leaves an empty third segment, and cutting
  // before it leaves two segments.
  const std::vector<Case> cases = {
      {"as issued", good, true},
      {"unknown keys are ignored", Forge(kHS256, R"({"user_id":7,"extra":{"x":[1]},"scope":"all","exp":1700000000})"),
       true},
      {"exp with a fraction", Forge(kHS256, R"({"user_id":7,"exp":1700000000.5})"), true},
      {"null leaves a field unset", Forge(kHS256, R"({"user_id":null,"user_name":null,"exp":1702592000})"), true},
      {"nbf and iat now", Forge(kHS256, R"({"nbf":1700000000,"iat":1700000000,"exp":1702592000})"), true},
      {"audience list", Forge(kHS256, R"({"aud":["a","b"],"exp":1702592000})"), true},
      // A signed token without a usable expiry would pass for ever: refused as an expired one.
      {"no exp", Forge(kHS256, R"({"user_id":7})"), false},
      {"exp 0", Forge(kHS256, R"({"user_id":7,"exp":0})"), false},
      {"exp null", Forge(kHS256, R"({"user_id":7,"exp":null})"), false},
      {"exp as a bool", Forge(kHS256, R"({"user_id":7,"exp":true})"), false},
      {"exp as a list", Forge(kHS256, R"({"user_id":7,"exp":[1702592000]})"), false},
      {"exp negative", Forge(kHS256, R"({"user_id":7,"exp":-1})"), false},
      {"expired", Forge(kHS256, R"({"user_id":7,"exp":1699999999})"), false},
      {"not valid yet", Forge(kHS256, R"({"nbf":1700000001})"), false},
      {"issued in the future", Forge(kHS256, R"({"iat":1700000001})"), false},
      {"user_id as a string", Forge(kHS256, R"({"user_id":"7"})"), false},
      {"user_id with a fraction", Forge(kHS256, R"({"user_id":7.5})"), false},
      {"user_id beyond 64 bits", Forge(kHS256, R"({"user_id":18446744073709551615})"), false},
      {"role_id as a bool", Forge(kHS256, R"({"role_id":true})"), false},
      {"user_name as a number", Forge(kHS256, R"({"user_name":1})"), false},
      {"exp as a string", Forge(kHS256, R"({"exp":"1702592000"})"), false},
      {"aud of numbers", Forge(kHS256, R"({"aud":[1]})"), false},
      {"alg none, no signature", Base64UrlEncode(R"({"alg":"none","typ":"JWT"})") + "." + Base64UrlEncode(claims) + ".",
       false},
      {"alg none, signed anyway", Forge(R"({"alg":"none","typ":"JWT"})", claims), false},
      {"alg HS512", Forge(R"({"alg":"HS512","typ":"JWT"})", claims), false},
      {"alg in lower case", Forge(R"({"alg":"hs256","typ":"JWT"})", claims), false},
      {"no alg", Forge(R"({"typ":"JWT"})", claims), false},
      {"header not an object", Forge(R"(["HS256"])", claims), false},
      {"claims not an object", Forge(kHS256, "[1]"), false},
      {"claims not JSON", Forge(kHS256, "{\"user_id\":7"), false},
      {"another key", Forge(kHS256, claims, "other"), false},
      {"edited claims", edited, false},
      {"truncated signature", good.substr(0, good.size() - 1), false},
      {"signature dropped", good.substr(0, good.rfind('.') + 1), false},
      {"two segments", good.substr(0, good.rfind('.')), false},
      {"four segments", good + ".x", false},
      {"padded segment", good + "=", false},
      {"empty", "", false},
      {"dots only", "..", false},
      {"huge garbage", std::string(1 << 20, 'A') + "." + std::string(1 << 20, '.'), false},
  };
  for (int pass : {1, 2}) {  // the second pass meets what the first one kept
    for (const auto& k : cases) {
      auto r = ParseToken(k.token, kKey, kNow);
      // The error is read just when parsing failed, since a successful result holds none.
      EXPECT_EQ(r.has_value(), k.ok) << k.name << " pass " << pass << (r ? "" : ": " + r.error().message);
    }
  }
}

TEST(ParseToken, ATokenSeenBeforeIsStillCheckedForItsTimesAndKey) {
  UserClaims long_one = Amy();
  long_one.Nickname = std::string(3000, 'n');  // too long to be kept
  // One token that is kept and one that is not, so both paths through ParseToken must give the
  // same answers.
  for (const UserClaims& claims : {Amy(), long_one}) {
    auto token = *GenerateToken(claims, kKey, kNow);
    SCOPED_TRACE(token.size());
    auto first = ParseToken(token, kKey, kNow);
    ASSERT_TRUE(first);
    // The token was accepted a moment ago. A remembered result must not skip the expiry check, nor
    // the key check on the next line.
    EXPECT_FALSE(ParseToken(token, kKey, kNow + kEffectTime + 1));
    EXPECT_FALSE(ParseToken(token, "another-key", kNow));
    auto again = ParseToken(token, kKey, kNow + 1);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->Nickname, claims.Nickname);
    EXPECT_EQ(again->Registered.expires_at, first->Registered.expires_at);
  }
  // More tokens than are kept: those that meet in one place replace each other unmixed.
  std::vector<std::string> tokens;
  // Each token differs in its user id, which shows below whose claims came back.
  for (int id = 1; id <= 200; ++id) {
    UserClaims c = Amy();
    c.ID = id;
    tokens.push_back(*GenerateToken(c, kKey, kNow));
  }
  for (int pass : {1, 2})
    for (std::size_t i = 0; i < tokens.size(); ++i) {
      auto seen = ParseToken(tokens[i], kKey, kNow);
      ASSERT_TRUE(seen) << pass;
      // Index i holds the token of id i + 1. Another number here would mean that claims of one
      // token were returned for another.
      EXPECT_EQ(seen->ID, static_cast<std::int64_t>(i + 1)) << pass;
    }
}

// An empty header argument adds no Authorization header at all, which lets the query be tried
// alone.
http::Context WithAuth(std::string header, std::string query) {
  http::Request r;
  r.method = "GET";
  r.path = "/api/user/me";
  if (!header.empty()) r.headers.Add("Authorization", std::move(header));
  r.raw_query = std::move(query);
  return http::Context(std::move(r));
}

TEST(GetAuthorization, HeaderAsSentWinsOverTheQuery) {
  struct Case {
    std::string header, query, want;
  };
  // The header comes back untouched, with "Bearer " still in front, and it wins when both are
  // given. The query name is matched by case, so "Authorization=" finds nothing.
  for (const auto& k : std::vector<Case>{{"h.t.s", "", "h.t.s"},
                                        {"", "authorization=q.t.s", "q.t.s"},
                                        {"h.t.s", "authorization=q.t.s", "h.t.s"},
                                        {"Bearer h.t.s", "", "Bearer h.t.s"},
                                        {"", "Authorization=q.t.s", ""},
                                        {"", "", ""}})
    EXPECT_EQ(GetAuthorization(WithAuth(k.header, k.query)), k.want) << k.header << " / " << k.query;
}

TEST(CurrentUser, ReadsTheAttachedClaimsOnly) {
  http::Context c = WithAuth("", "");
  EXPECT_EQ(CurrentUser(c), nullptr);
  // Zero is the answer for no user, so callers must not take it for a real id.
  EXPECT_EQ(GetUID(c), 0);
  // A value of another type under the same key counts as no user instead of being read as claims.
  c.Set(kUserKey, std::string("not claims"));
  EXPECT_EQ(GetUID(c), 0);
  c.Set(kUserKey, Amy());
  ASSERT_NE(CurrentUser(c), nullptr);
  EXPECT_EQ(CurrentUser(c)->UserName, "amy");
  EXPECT_EQ(GetUID(c), 7);
}

}  // namespace
}  // namespace plindor::utility
