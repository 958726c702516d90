#include "plindor/middleware/secrets.hpp"

#include "plindor/forms/core.hpp"
#include "plindor/forms/core_answers.hpp"
#include "plindor/forms/deploy.hpp"

#include <gtest/gtest.h>

#include <set>
#include <tuple>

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

TEST(MaskBody, FollowsTheContentTypeThatBindingReads) {
  const std::string multipart =
      "--XyZ\r\nContent-Disposition: form-data; name=\"user_name\"\r\n\r\namy\r\n"
      "--XyZ\r\ncontent-disposition: form-data; name=password\r\n\r\nline one\r\nline two\r\n"
      "--XyZ\r\nContent-Disposition: form-data; name=\"newPassword\"; filename=\"a.txt\"\r\n"
      "Content-Type: text/plain\r\n\r\nfile secret\r\n"
      "--XyZ--\r\n";
  const std::string masked =
      "--XyZ\r\nContent-Disposition: form-data; name=\"user_name\"\r\n\r\namy\r\n"
      "--XyZ\r\ncontent-disposition: form-data; name=password\r\n\r\n******\r\n"
      "--XyZ\r\nContent-Disposition: form-data; name=\"newPassword\"; filename=\"a.txt\"\r\n"
      "Content-Type: text/plain\r\n\r\n******\r\n"
      "--XyZ--\r\n";
  struct Case {
    std::string type, in, out;
  };
  const std::vector<Case> cases = {
      {"multipart/form-data; boundary=XyZ", multipart, masked},
      {"Multipart/Form-Data; boundary=\"XyZ\"", multipart, masked},
      // A missing boundary parameter: the body's first line names it.
      {"multipart/form-data", multipart, masked},
      // Broken framing that binding refuses still loses its secrets: no closing delimiter, bare
      // line feeds, no blank line after the headers.
      {"multipart/form-data; boundary=XyZ", "--XyZ\r\nContent-Disposition: form-data; name=\"password\"\r\n\r\ncut",
       "--XyZ\r\nContent-Disposition: form-data; name=\"password\"\r\n\r\n******"},
      {"multipart/form-data; boundary=XyZ", "--XyZ\nContent-Disposition: form-data; name=\"token\"\n\nlf\n--XyZ--",
       "--XyZ\nContent-Disposition: form-data; name=\"token\"\n\n******\n--XyZ--"},
      {"multipart/form-data; boundary=XyZ", "--XyZ\r\nContent-Disposition: form-data; name=\"password\"\r\nraw\r\n--XyZ--",
       "--XyZ\r\nContent-Disposition: form-data; name=\"password\"\r\n******\r\n--XyZ--"},
      // A form-encoded body is read as fields even when it starts like JSON.
      {"application/x-www-form-urlencoded", "{\"a\":1}&password=s3cret", "{\"a\":1}&password=******"},
      {"application/json", R"({"a":"x&password=y"})", R"({"a":"x&password=y"})"},
  };
  for (const auto& k : cases) EXPECT_EQ(MaskBody(k.in, k.type), k.out) << k.type << "\n" << k.in;
}

// Binding reads a field by its JSON key and by its form key; both must be masked, or a form post
// of the user edit (PasswordDigest=...) reaches the record in clear.
template <class Form>
void ExpectSecretFieldsMasked(const std::set<std::string_view>& secret_fields) {
  std::size_t seen = 0;
  std::apply(
      [&](const auto&... field) {
        auto check = [&](const auto& f) {
          if constexpr (requires { f.form; }) {
            if (!secret_fields.contains(f.name)) return;
            ++seen;
            EXPECT_TRUE(IsSecretMember(f.json)) << Form::BindName << "." << f.name << " json " << f.json;
            EXPECT_TRUE(IsSecretMember(f.form)) << Form::BindName << "." << f.name << " form " << f.form;
            std::string body = std::string(f.form) + "=s3cret";
            EXPECT_EQ(MaskBody(body, "application/x-www-form-urlencoded"), std::string(f.form) + "=******");
          }
        };
        (check(field), ...);
      },
      Form::BindFields());
  EXPECT_EQ(seen, secret_fields.size()) << Form::BindName;
}

TEST(IsSecretMember, CoversEverySecretFieldUnderEachNameBindingReads) {
  ExpectSecretFieldsMasked<forms::AdminUserEditReq>({"PasswordDigest", "Password"});
  ExpectSecretFieldsMasked<forms::AdminUserResetPasswordReq>({"Password"});
  ExpectSecretFieldsMasked<forms::AdminUserUpdatePasswordReq>({"NewPassword", "OldPassword"});
  ExpectSecretFieldsMasked<forms::UserLoginReq>({"Password"});
  ExpectSecretFieldsMasked<forms::UserLoginRes>({"Token"});
  ExpectSecretFieldsMasked<forms::DeployEditReq>({"KeyPem"});
  EXPECT_FALSE(IsSecretMember("UserName"));
  EXPECT_FALSE(IsSecretMember("cert_pem"));
}

TEST(MaskQuery, ReplacesTheLoginTokenAndSecretMembersOfTheQuery) {
  struct Case {
    std::string in, out;
  };
  for (const auto& k : std::vector<Case>{{"authorization=a.b.c&page=1", "authorization=******&page=1"},
                                        {"page=1&authorization=a.b.c&authorization=d", "page=1&authorization=******&authorization=******"},
                                        {"Authorization=a&token=b", "Authorization=******&token=******"},
                                        {"user_name=amy&password=pw&oldPassword=o&pass%77ord=x", "user_name=amy&password=******&oldPassword=******&pass%77ord=******"},
                                        {"authorization", "authorization"},
                                        {"passwords=x", "passwords=x"},
                                        {"", ""}})
    EXPECT_EQ(MaskQuery(k.in), k.out) << k.in;
  EXPECT_EQ(MaskTarget("/api/user/me?authorization=a.b.c&x=%20"), "/api/user/me?authorization=******&x=%20");
  EXPECT_EQ(MaskTarget("/api/user/login?password=pw"), "/api/user/login?password=******");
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

TEST(HoldsCompactToken, FindsASignedTokenAnywhereInAValue) {
  const std::string token = "eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9.eyJ1c2VyX2lkIjo3fQ.c2lnbmF0dXJl";
  struct Case {
    std::string value;
    bool holds;
  };
  for (const auto& k : std::vector<Case>{{token, true},
                                        {"Bearer " + token, true},
                                        {"theme=dark; session=" + token + "; lang=zh", true},
                                        {"eyJhbGciOiJub25lIn0.e30.", true},  // unsigned, still a token
                                        {"eyJ.e30.x", true},
                                        {"eyJhbGciOiJIUzI1NiJ9.e30", false},  // two segments
                                        {"eyJhbGciOiJIUzI1NiJ9..sig", false},  // no payload
                                        {"xeyJhbGciOiJIUzI1NiJ9.e30.sig", false},  // inside a longer run
                                        {"a.b.c", false},
                                        {"1.2.3.4", false},
                                        {"eyJ", false},
                                        {"", false}})
    EXPECT_EQ(HoldsCompactToken(k.value), k.holds) << k.value;
  for (std::string_view name : {"Authorization", "Token", "Cookie", "Proxy-Authorization"}) EXPECT_TRUE(IsSecretHeader(name)) << name;
  for (std::string_view name : {"User-Agent", "X-Token", "Set-Cookie", "Referer"}) EXPECT_FALSE(IsSecretHeader(name)) << name;
}

}  // namespace
}  // namespace plindor::middleware
