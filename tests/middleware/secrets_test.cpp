#include "plindor/middleware/secrets.hpp"

#include "plindor/forms/core.hpp"
#include "plindor/forms/core_answers.hpp"
#include "plindor/forms/deploy.hpp"
#include "plindor/config/init.hpp"
#include "plindor/utility/token.hpp"
#include "tests/middleware/token_spelling.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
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

using testing::Dots;
using testing::PercentAll;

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
                                        {"xeyJhbGciOiJIUzI1NiJ9.e30.sig", true},  // glued behind other text
                                        {"monkeyJump.v1.png", false},  // "eyJ" inside a word: no object
                                        {"a.b.c", false},
                                        {"1.2.3.4", false},
                                        {"eyJ", false},
                                        {"", false},
                                        // Read as its reader reads it: percent-encoded, once or twice, or JSON-escaped.
                                        {"Bearer%20" + Dots(token, "%2E"), true},
                                        {PercentAll(token), true},
                                        {Dots(token, "%252e"), true},
                                        {Dots(token, "\\u002e"), true},
                                        {"ewogICJhbGciOiAiSFMyNTYiCn0.e30.sig", true},  // a header with spaces
                                        {"1%2E2%2E3", false},
                                        {"aGVsbG8.d29ybGQ.eA", false}})
    EXPECT_EQ(HoldsCompactToken(k.value), k.holds) << k.value;
  for (std::string_view name : {"Authorization", "Token", "Cookie", "Proxy-Authorization"}) EXPECT_TRUE(IsSecretHeader(name)) << name;
  for (std::string_view name : {"User-Agent", "X-Token", "Set-Cookie", "Referer"}) EXPECT_FALSE(IsSecretHeader(name)) << name;
}

// A signed token is masked wherever it stands and however it is spelled, whatever names it; the
// texts around it, and values that only look like tokens, are kept byte for byte.
TEST(MaskTokens, MasksATokenInEveryPlaceAndEncoding) {
  const std::string t = "eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9.eyJ1c2VyX2lkIjo3LCJleHAiOjE3MDI1OTIwMDB9.c2lnbmF0dXJl";
  const std::string multipart = "--b\r\nContent-Disposition: form-data; name=\"t\"\r\n\r\n";
  const std::string lookalikes =
      R"({"v":"1.2.3","ip":"10.1.2.3","host":"www.example.com","f":"report.2024.xlsx","two":")" +
      t.substr(0, t.rfind('.')) + R"(","no_payload":"eyJhbGciOiJIUzI1NiJ9..sig","b64":"aGVsbG8.d29ybGQ.eA",)"
      R"("pct":"50%25 off","esc":"a\u002eb\u002ec","e":"e3x.abc.def"})";
  struct Case {
    std::string where, type, in, out;
  };
  const std::vector<Case> cases = {
      {"JSON field of any name", "application/json", R"({"t":")" + t + R"("})", R"({"t":"******"})"},
      {"nested JSON", "", R"({"a":{"b":[1,{"c":")" + t + R"("}]}})", R"({"a":{"b":[1,{"c":"******"}]}})"},
      {"JSON-escaped dots", "", R"({"t":")" + Dots(t, "\\u002e") + R"("})", R"({"t":"******"})"},
      {"inside a longer text", "", R"({"note":"see )" + t + R"(, then"})", R"({"note":"see ******, then"})"},
      {"after a JSON escape", "", R"({"note":"one\n)" + t + R"(\ttwo"})", R"({"note":"one\n******\ttwo"})"},
      {"scheme before it", "", R"({"h":"Bearer )" + t + R"("})", R"({"h":"Bearer ******"})"},
      {"named secrets stay masked", "", R"({"password":"pw","token":")" + t + R"(","x":")" + t + R"("})",
       R"({"password":"******","token":"******","x":"******"})"},
      {"form body", "application/x-www-form-urlencoded", "user_name=ops&t=" + t + "&x=1",
       "user_name=ops&t=******&x=1"},
      {"form, dots encoded", "application/x-www-form-urlencoded", "t=" + Dots(t, "%2E") + "&x=1", "t=******&x=1"},
      {"form, lower-case escapes", "", "t=" + Dots(t, "%2e"), "t=******"},
      {"form, every byte encoded", "", "t=" + PercentAll(t), "t=******"},
      {"form, encoded twice", "", "t=" + Dots(t, "%252E"), "t=******"},
      {"form, within an encoded text", "", "next=%2Fme%3Fauthorization%3D" + Dots(t, "%2E") + "%26a%3D1",
       "next=%2Fme%3Fauthorization%3D******%26a%3D1"},
      {"multipart part", "multipart/form-data; boundary=b", multipart + t + "\r\n--b--", multipart + "******\r\n--b--"},
      {"text/plain", "text/plain", "token " + t + ". Bye", "token ******. Bye"},
      {"two tokens", "", t + " " + t, "****** ******"},
      {"a header with spaces", "", "x ewogICJhbGciOiAiSFMyNTYiCn0.e30.sig y", "x ****** y"},
      {"an unsigned token", "", "x eyJhbGciOiJub25lIn0.e30. y", "x ****** y"},
      {"extra segments go with it", "", "x " + t + ".more.segments y", "x ****** y"},
      {"look-alikes", "application/json", lookalikes, lookalikes},
  };
  for (const auto& k : cases) {
    EXPECT_EQ(MaskBody(k.in, k.type), k.out) << k.where;
    std::string storage;
    std::string_view once = MaskBody(k.in, k.type, storage);
    EXPECT_EQ(once, k.out) << k.where;
    EXPECT_FALSE(HoldsCompactToken(once)) << k.where;
  }

  struct Target {
    std::string where, in, out;
  };
  for (const auto& k : std::vector<Target>{
           {"query parameter", "/api/x?page=2&t=" + t, "/api/x?page=2&t=******"},
           {"encoded query", "/api/x?t=" + Dots(t, "%2E") + "&page=2", "/api/x?t=******&page=2"},
           {"query, every byte encoded", "/api/x?t=" + PercentAll(t), "/api/x?t=******"},
           {"the query's name", "/api/x?" + t, "/api/x?******"},
           {"the path", "/api/x/" + t + "/y", "/api/x/******/y"},
           {"look-alikes", "/api/v1.2.3/a.b.c?f=report.2024.xlsx&ip=10.1.2.3", "/api/v1.2.3/a.b.c?f=report.2024.xlsx&ip=10.1.2.3"},
       }) {
    EXPECT_EQ(MaskTarget(k.in), k.out) << k.where;
    std::string_view query = std::string_view(k.in).substr(k.in.find('?') + 1);
    std::string_view want = std::string_view(k.out).substr(k.out.find('?') + 1);
    if (k.in.find('?') != std::string::npos) {
      EXPECT_EQ(MaskQuery(query), want) << k.where;
    }
  }

  std::string text = "id " + t + " kept";
  MaskTokensInPlace(text);
  EXPECT_EQ(text, "id ****** kept");
  std::string plain = "nothing here";
  std::string storage;
  EXPECT_EQ(MaskTokens(plain, storage).data(), plain.data()) << "a copy made for nothing";
}

// Every shape a client sends a live token in, in every place of a request the record and the
// access line show: the token and its signature are gone, and the text around it stays.
TEST(MaskTokens, MasksALiveTokenOfEveryShapeInEveryPlace) {
  utility::RecognizeOwnTokens();
  utility::UserClaims claims{.ID = 7, .UserName = "ops"};
  auto token = utility::GenerateToken(claims, config::JwtSecret(), 1'700'000'000);
  ASSERT_TRUE(token);
  const std::string signature = token->substr(token->rfind('.') + 1);
  struct Place {
    std::string name;
    std::string (*put)(std::string_view);
    std::string (*mask)(std::string_view);
  };
  auto json = [](std::string_view body) { return MaskBody(body, "application/json"); };
  const std::vector<Place> places = {
      {"JSON at depth 1", [](std::string_view x) { return R"({"t":")" + std::string(x) + R"("})"; }, json},
      {"JSON at depth 5",
       [](std::string_view x) { return R"({"a":{"b":[{"c":{"d":{"t":")" + std::string(x) + R"("}}}]}})"; }, json},
      {"form field", [](std::string_view x) { return "user_name=ops&t=" + std::string(x) + "&x=1"; },
       [](std::string_view b) { return MaskBody(b, "application/x-www-form-urlencoded"); }},
      {"multipart part",
       [](std::string_view x) {
         return "--b\r\nContent-Disposition: form-data; name=\"t\"\r\n\r\n" + std::string(x) + "\r\n--b--";
       },
       [](std::string_view b) { return MaskBody(b, "multipart/form-data; boundary=b"); }},
      {"query value", [](std::string_view x) { return "/api/x?page=2&t=" + std::string(x); },
       [](std::string_view t) { return MaskTarget(t); }},
      {"query name", [](std::string_view x) { return "/api/x?" + std::string(x) + "=1"; },
       [](std::string_view t) { return MaskTarget(t); }},
      {"path", [](std::string_view x) { return "/api/x/" + std::string(x) + "?page=2"; },
       [](std::string_view t) { return MaskTarget(t); }},
      {"scheme before it", [](std::string_view x) { return "token " + std::string(x); },
       [](std::string_view v) { std::string s; return std::string(MaskTokens(v, s)); }},
  };
  for (const auto& spelling : testing::Spellings(*token)) {
    for (const Place& place : places) {
      const std::string in = place.put(spelling.text);
      const std::string out = place.mask(in);
      EXPECT_EQ(out, place.put(spelling.masked)) << place.name << ", " << spelling.name;
      EXPECT_EQ(out.find(signature), std::string::npos) << place.name << ", " << spelling.name;
      EXPECT_FALSE(HoldsCompactToken(out)) << place.name << ", " << spelling.name;
    }
    // A header's value, or a query value, holding one is masked whole.
    EXPECT_TRUE(HoldsCompactToken(spelling.text)) << spelling.name;
    EXPECT_TRUE(HoldsCompactToken("token " + spelling.text)) << spelling.name;
  }
  // A token of another key without its header is no token of ours: it stays.
  auto foreign = utility::GenerateToken(claims, config::JwtSecret() + "x", 1'700'000'000);
  ASSERT_TRUE(foreign);
  const std::string headerless = foreign->substr(foreign->find('.') + 1);
  EXPECT_EQ(MaskBody(R"({"t":")" + headerless + R"("})"), R"({"t":")" + headerless + R"("})");
}

}  // namespace
}  // namespace plindor::middleware
