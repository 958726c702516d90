#include "plindor/platform/token_shape.hpp"

#include "plindor/platform/base64url.hpp"
#include "tests/middleware/token_spelling.hpp"

#include <gtest/gtest.h>

#include <string>

namespace plindor {
namespace {

using middleware::testing::Base64;
using middleware::testing::Dots;
using middleware::testing::Spellings;

constexpr std::string_view kHeader = "eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9";  // {"alg":"HS256","typ":"JWT"}

// A token of "this back end": its check accepts one signature over one claims segment.
struct Signed {
  static inline std::string claims = Base64UrlEncode(R"({"user_id":7,"user_name":"ops","exp":1702592000})");
  static inline std::string signature = Base64UrlEncode(std::string(32, '\x5a'));
  static std::string Token() { return std::string(kHeader) + "." + claims + "." + signature; }
  static bool Check(std::string_view c, std::string_view s) { return c == claims && s == signature; }
};
const OwnTokens kOwn{.header = kHeader, .signed_here = &Signed::Check};

class TokenShape : public ::testing::Test {
 protected:
  void SetUp() override { SetOwnTokens(&kOwn); }
  void TearDown() override { SetOwnTokens(nullptr); }
};

TEST_F(TokenShape, FindsATokenInEveryShapeAClientSends) {
  const std::string t = Signed::Token();
  ASSERT_EQ(t.substr(t.rfind('.') + 1).size(), kOwnSignatureLength);
  for (const auto& k : Spellings(t)) {
    EXPECT_TRUE(HoldsCompactToken(k.text)) << k.name << ": " << k.text;
    std::string storage;
    EXPECT_EQ(MaskTokens(k.text, storage), k.masked) << k.name << ": " << k.text;
    // Around other text, which stays byte for byte.
    std::string text = "see " + k.text + " then";
    MaskTokensInPlace(text);
    EXPECT_EQ(text, "see " + k.masked + " then") << k.name;
    EXPECT_FALSE(HoldsCompactToken(text)) << k.name;
  }
}

// What only looks like a token, or like part of one, stays as it is: a headerless token whose
// signature this back end did not make among them.
TEST_F(TokenShape, LeavesLookAlikesAsTheyAre) {
  const std::string t = Signed::Token();
  std::string blob;
  for (int i = 0; i < 300; ++i) blob += static_cast<char>(i * 37 + 11);
  const std::string foreign_signature = Base64UrlEncode(std::string(32, '\x11'));
  for (const std::string& text : {
           std::string("1.2.3"), std::string("v1.2.3"), std::string("10.1.2.3"), std::string("www.example.com"),
           std::string("report.2024.xlsx"), std::string("monkeyJump.v1.png"), std::string("keyJar.tar.gz"),
           std::string("e3x.abc.def"), std::string("eyJhbGciOiJIUzI1NiJ9..sig"), std::string("aGVsbG8.d29ybGQ.eA"),
           t.substr(0, t.rfind('.')),                    // header and claims, no signature
           Signed::claims + "." + foreign_signature,     // claims and a signature not ours
           "x" + Signed::claims + "." + foreign_signature,
           Base64(blob), Base64(blob, true),              // long base64 blobs
           Base64("eyJ" + std::string(200, 'x')),         // base64 of a claims mark with no token after it
           std::string("50%25 off, a &amp; b &#46; c"),
           std::string("abc\xEF\xBC\x8E" "def\xEF\xBC\x8E" "ghi"),  // full-width dots between words
           std::string("价格：100元，共３．５件"),
       }) {
    EXPECT_FALSE(HoldsCompactToken(text)) << text;
    std::string storage;
    EXPECT_EQ(MaskTokens(text, storage).data(), text.data()) << text;
  }
}

TEST_F(TokenShape, WithoutTheOwnCheckFindsTokensByShapeOnly) {
  SetOwnTokens(nullptr);
  const std::string t = Signed::Token();
  const std::string headerless = Signed::claims + "." + Signed::signature;
  EXPECT_FALSE(HoldsCompactToken(headerless));
  EXPECT_TRUE(HoldsCompactToken("x_" + t));  // a glued header decodes to a JSON object
  EXPECT_TRUE(HoldsCompactToken(Base64(t)));
}

// Every token of a value is masked and nothing else: near-tokens by the hundred (claims with a
// signature that is not ours) stay, and what is masked holds no token any more.
TEST_F(TokenShape, MasksEveryTokenOfAValueAndOnlyThem) {
  const std::string t = Signed::Token();
  std::string near;
  for (int i = 0; i < 200; ++i) near += "eyJeyJ." + Signed::claims + " x" + Signed::claims + "." + Signed::claims + " ";
  const std::string text = near + t + " " + Base64(t) + " " + Dots(t, "%2E");
  std::string storage;
  std::string_view masked = MaskTokens(text, storage);
  EXPECT_EQ(masked, near + "****** ****** ******");
  EXPECT_FALSE(HoldsCompactToken(masked));
}

}  // namespace
}  // namespace plindor
