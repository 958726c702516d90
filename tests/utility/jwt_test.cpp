#include "plindor/utility/jwt.hpp"

#include <gtest/gtest.h>

#include <string>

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
