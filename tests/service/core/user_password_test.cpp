// bcrypt digests: the cost and form of a new digest, the digests of other bcrypt variants and
// costs that must still match, and the inputs refused rather than cut short.
#include "plindor/service/core/user_password.hpp"

#include <gtest/gtest.h>

namespace plindor::service {
namespace {

TEST(PasswordDigest, MadeAtCostTwelveAndChecked) {
  auto digest = MakePasswordDigest("s3cret-Pass");
  ASSERT_TRUE(digest) << digest.error().message;
  EXPECT_EQ(digest->size(), 60u);
  EXPECT_EQ(digest->substr(0, 7), "$2b$12$");
  EXPECT_TRUE(CheckPasswordDigest("s3cret-Pass", *digest));
  EXPECT_FALSE(CheckPasswordDigest("s3cret-pass", *digest));
  EXPECT_FALSE(CheckPasswordDigest("", *digest));

  auto again = MakePasswordDigest("s3cret-Pass");
  ASSERT_TRUE(again);
  EXPECT_NE(*again, *digest) << "each digest has its own salt";
}

TEST(PasswordDigest, OtherVariantsAndCostsMatch) {
  struct Case {
    const char* password;
    const char* digest;
  };
  // "$2a$" digests made elsewhere at cost 5; then a "$2y$" one of cost 5.
  for (const Case& c : {
           Case{"U*U*", "$2a$05$CCCCCCCCCCCCCCCCCCCCC.VGOzA784oUp/Z0DY336zx7pLYAy0lwK"},
           Case{"U*U", "$2a$05$CCCCCCCCCCCCCCCCCCCCC.E5YPO9kmyuRGyh0XouQYb4YMJKvyOeW"},
           Case{"", "$2a$05$CCCCCCCCCCCCCCCCCCCCC.7uG0VCzI2bS7j6ymqJi9CdcdxiRTWNy"},
       }) {
    EXPECT_TRUE(CheckPasswordDigest(c.password, c.digest)) << c.digest;
    EXPECT_FALSE(CheckPasswordDigest(std::string(c.password) + "x", c.digest)) << c.digest;
  }
  auto y = MakePasswordDigest("abc", 5);
  ASSERT_TRUE(y);
  std::string as_y = *y;
  as_y[2] = 'y';
  EXPECT_TRUE(CheckPasswordDigest("abc", as_y));
}

TEST(PasswordDigest, LongOrTruncatingInputsAreRefused) {
  const std::string max(kMaxPasswordBytes, 'p');
  auto ok = MakePasswordDigest(max, 4);
  ASSERT_TRUE(ok) << ok.error().message;
  EXPECT_TRUE(CheckPasswordDigest(max, *ok));

  // bcrypt would see only the first 72 bytes of these and match.
  EXPECT_FALSE(MakePasswordDigest(max + "q", 4));
  EXPECT_FALSE(CheckPasswordDigest(max + "q", *ok));
  // 24 three-byte characters are 72 bytes; one more is too long.
  std::string wide;
  for (int i = 0; i < 25; ++i) wide += "密";
  EXPECT_FALSE(MakePasswordDigest(wide, 4));

  // A NUL would end the password early.
  const std::string with_nul("abc\0def", 7);
  EXPECT_FALSE(MakePasswordDigest(with_nul, 4));
  auto abc = MakePasswordDigest("abc", 4);
  ASSERT_TRUE(abc);
  EXPECT_FALSE(CheckPasswordDigest(with_nul, *abc));
}

TEST(PasswordDigest, DigestsThatAreNotBcryptNeverMatch) {
  for (const char* digest : {"", "plain", "$1$abc$def", "*0", "$2a$12$short",
                             "$6$saltsalt$0123456789012345678901234567890123456789012345678901"}) {
    EXPECT_FALSE(CheckPasswordDigest("plain", digest)) << digest;
    EXPECT_FALSE(CheckPasswordDigest("", digest)) << digest;
  }
  EXPECT_FALSE(MakePasswordDigest("x", 3)) << "cost below bcrypt's minimum";
}

// ADMIN_PASSWORD_THREADS, and half the processors when it is unset or not a count of threads.
TEST(PasswordThreads, TheSettingOrHalfTheProcessors) {
  struct Case {
    const char* setting;
    unsigned processors, threads;
  } cases[] = {
      {"", 15, 7}, {"", 1, 1}, {"", 2, 1}, {"", 64, 32},
      {"12", 4, 12}, {"1", 15, 1}, {"256", 15, 256},
      {"0", 15, 7}, {"257", 15, 7}, {"-3", 15, 7}, {"+3", 15, 7}, {"3 ", 15, 7}, {"half", 8, 4},
  };
  for (const Case& c : cases)
    EXPECT_EQ(PasswordThreads(c.setting, c.processors), c.threads) << '"' << c.setting << "\" " << c.processors;
}

}  // namespace
}  // namespace plindor::service
