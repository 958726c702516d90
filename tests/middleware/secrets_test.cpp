#include "plindor/middleware/secrets.hpp"

#include <gtest/gtest.h>

namespace plindor::middleware {
namespace {

TEST(MaskBody, ReplacesSecretMembersAtAnyDepthAndKeepsEveryOtherByte) {
  struct Case {
    std::string in, out;
  };
  const std::vector<Case> cases = {
      {R"({"user_name":"amy","password":"s3cret"})", R"({"user_name":"amy","password":"******"})"},
      {R"({ "oldPassword" : "a\"b" , "newPassword":"c"})", R"({ "oldPassword" : "******" , "newPassword":"******"})"},
      {R"({"code":0,"data":{"token":"eyJ.x.y","user":{"password_digest":"$2a$10$abc"}}})",
       R"({"code":0,"data":{"token":"******","user":{"password_digest":"******"}}})"},
      {R"([{"password":123},{"password":null},{"password":{"nested":[1,"]"]}}])",
       R"([{"password":"******"},{"password":"******"},{"password":"******"}])"},
      // Binding matches keys without regard to case, and escapes spell the same key.
      {R"({"PassWord":"x","pass\u0077ord":"y"})", R"({"PassWord":"******","pass\u0077ord":"******"})"},
      // A secret name as a value, or inside a string, is no member.
      {R"({"note":"password","q":"\"token\": 1"})", R"({"note":"password","q":"\"token\": 1"})"},
      {R"({"passwords":"x","my_token":"y"})", R"({"passwords":"x","my_token":"y"})"},
      // Cut short or broken JSON still loses its secrets.
      {R"({"user_name":"amy","password":"s3cr)", R"({"user_name":"amy","password":"******")"},
      {R"({"password":"a" "token":"b",,})", R"({"password":"******" "token":"******",,})"},
      // Form-encoded bodies.
      {"user_name=amy&password=s3cret&x=1", "user_name=amy&password=******&x=1"},
      {"pass%77ord=a+b&newPassword=&token=t", "pass%77ord=******&newPassword=******&token=******"},
      {"", ""},
      {"plain text with password=in it", "plain text with password=in it"},
      {"\xff\xfe{\"password\":\"\xc3\"}", "\xff\xfe{\"password\":\"******\"}"},
  };
  for (const auto& k : cases) EXPECT_EQ(MaskBody(k.in), k.out) << k.in;
}

TEST(MaskQuery, ReplacesTheLoginTokenOfTheQueryOnly) {
  struct Case {
    std::string in, out;
  };
  for (const auto& k : std::vector<Case>{{"authorization=a.b.c&page=1", "authorization=******&page=1"},
                                        {"page=1&authorization=a.b.c&authorization=d", "page=1&authorization=******&authorization=******"},
                                        {"Authorization=a&token=b", "Authorization=a&token=b"},
                                        {"authorization", "authorization"},
                                        {"", ""}})
    EXPECT_EQ(MaskQuery(k.in), k.out) << k.in;
  EXPECT_EQ(MaskTarget("/api/user/me?authorization=a.b.c&x=%20"), "/api/user/me?authorization=******&x=%20");
  EXPECT_EQ(MaskTarget("/api/user/me"), "/api/user/me");
}

TEST(MaskOccurrences, BlanksEveryCopyOfATokenButNotShortValues) {
  std::string token = "eyJhbGciOiJIUzI1NiJ9.e30.sig";
  std::string text = "menu " + token + " and " + token + "!";
  MaskOccurrences(text, token);
  EXPECT_EQ(text, "menu ****** and ******!");
  std::string other = "id 1 and 12";
  MaskOccurrences(other, "1");
  EXPECT_EQ(other, "id 1 and 12");
  MaskOccurrences(other, "");
  EXPECT_EQ(other, "id 1 and 12");
}

}  // namespace
}  // namespace plindor::middleware
