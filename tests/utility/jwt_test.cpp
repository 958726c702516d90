#include "plindor/utility/jwt.hpp"

#include <boost/json/monotonic_resource.hpp>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace plindor::utility {
namespace {

TEST(Base64Url, RoundTripsEveryLengthAndRefusesOtherAlphabets) {
  std::string bytes;
  for (int n = 0; n < 8; ++n) {
    auto back = Base64UrlDecode(Base64UrlEncode(bytes));
    ASSERT_TRUE(back) << n;
    EXPECT_EQ(*back, bytes);
    bytes += static_cast<char>(0xfb + n);  // bytes that need "-" and "_"
  }
  EXPECT_EQ(Base64UrlEncode("\xfb\xff"), "-_8");
  for (std::string bad : {"ab+c", "ab/c", "YQ==", "YQ=", "a", "abcde", "ab c"})
    EXPECT_FALSE(Base64UrlDecode(bad)) << bad;
}

TEST(SignHS256, MatchesAnIndependentlyMadeToken) {
  // A widely published HS256 example token and its key.
  auto token = SignHS256(R"({"sub":"1234567890","name":"John Doe","iat":1516239022})", "your-256-bit-secret");
  ASSERT_TRUE(token);
  EXPECT_EQ(*token,
            "eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9.eyJzdWIiOiIxMjM0NTY3ODkwIiwibmFtZSI6IkpvaG4gRG9lIiwiaWF0IjoxNTE2MjM5MDIyfQ."
            "SflKxwRJSMeKKF2QT4fwpMeJf36POk6yJV_adQssw5c");
  auto claims = VerifyHS256(*token, "your-256-bit-secret");
  ASSERT_TRUE(claims) << claims.error().message;
  EXPECT_EQ(claims->at("name").as_string(), "John Doe");
}

// One thread signs with one key after another, the empty key among them: each token is the one
// its own key makes, and no key verifies another key's token.
TEST(SignHS256, EachKeyMakesItsOwnTokenOnOneThread) {
  struct Case {
    const char* key;
    const char* token;
  } cases[] = {
      {"", "eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9.eyJhIjoxfQ.QFhi6R_w6Kjm-IhqrB1V5HT29az6piAEg4LOGgsTJAw"},
      {"k1", "eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9.eyJhIjoxfQ._0vVyohqnKxdrDhL1s7vZqK4S5IaJ_WwaKAUWxP4Ad0"},
  };
  for (int round = 0; round < 2; ++round)
    for (const auto& c : cases) {
      auto token = SignHS256(R"({"a":1})", c.key);
      ASSERT_TRUE(token);
      EXPECT_EQ(*token, c.token) << "key '" << c.key << "'";
      EXPECT_TRUE(VerifyHS256(c.token, c.key)) << "key '" << c.key << "'";
      EXPECT_FALSE(VerifyHS256(c.token, std::string(c.key) + "x")) << "key '" << c.key << "'";
    }
}

// Tokens of very different sizes one after another on one thread, each read into a small buffer
// of the caller's: each gives its own claims whole, past the buffer too, and a forged one fails
// after a longer one was read.
TEST(VerifyHS256, ReadsTokensOfAnySizeInTurnIntoTheCallersBuffer) {
  std::vector<std::string> tokens;
  for (std::size_t size : {10u, 6000u, 3u, 700u, 40000u, 1u}) {
    std::string claims = R"({"name":")" + std::string(size, 'n') + R"(","size":)" + std::to_string(size) + "}";
    auto token = SignHS256(claims, "key");
    ASSERT_TRUE(token);
    tokens.push_back(*token);
  }
  std::string forged = tokens[3];
  forged[forged.rfind('.') + 1] ^= 1;
  for (int pass = 0; pass < 2; ++pass) {
    for (const std::string& token : tokens) {
      unsigned char buffer[256];
      boost::json::monotonic_resource memory(buffer, sizeof buffer);
      auto claims = VerifyHS256(token, "key", &memory);
      ASSERT_TRUE(claims) << claims.error().message;
      auto size = claims->at("size").to_number<std::size_t>();
      EXPECT_EQ(claims->at("name").as_string(), std::string(size, 'n'));
    }
    EXPECT_FALSE(VerifyHS256(forged, "key"));
  }
}

TEST(SignsClaims, ChecksATokenWithoutItsHeader) {
  auto token = SignHS256(R"({"user_id":7})", "k1");
  ASSERT_TRUE(token);
  ASSERT_EQ(SignedHeaderSegment(), Base64UrlEncode(R"({"alg":"HS256","typ":"JWT"})"));
  ASSERT_TRUE(token->starts_with(std::string(SignedHeaderSegment()) + "."));
  std::size_t dot = token->rfind('.');
  std::string claims = token->substr(SignedHeaderSegment().size() + 1, dot - SignedHeaderSegment().size() - 1);
  std::string signature = token->substr(dot + 1);
  EXPECT_TRUE(SignsClaims(claims, signature, "k1"));
  EXPECT_FALSE(SignsClaims(claims, signature, "k2"));
  EXPECT_FALSE(SignsClaims(claims + "x", signature, "k1"));
  EXPECT_FALSE(SignsClaims(claims, signature.substr(1), "k1"));
  EXPECT_FALSE(SignsClaims(claims, "", "k1"));
}

TEST(ConstantTimeEquals, IsPlainEquality) {
  struct Case {
    std::string a, b;
    bool equal;
  };
  for (const auto& k : std::vector<Case>{{"", "", true},
                                        {"secret", "secret", true},
                                        {"secret", "Secret", false},
                                        {"secret", "secret ", false},
                                        {"", "x", false},
                                        {std::string("a\0b", 3), std::string("a\0c", 3), false}})
    EXPECT_EQ(ConstantTimeEquals(k.a, k.b), k.equal) << k.a << " / " << k.b;
}

}  // namespace
}  // namespace plindor::utility
