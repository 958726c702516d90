// Secrets of the login in every form the binder reads, on the real binary: none reaches the
// published operation record, the access log, the main log or the SQL log.
#include "tests/server/admin_backend.hpp"
#include "tests/support/record_subscriber.hpp"

namespace admintest {
namespace {

class AdminSecrets : public AdminBackend {};

TEST_F(AdminSecrets, LoginPasswordsAreMaskedInEveryBodyFormAndInTheQuery) {
  Start();
  testsupport::RecordSubscriber records(backend.Get("NATS_STREAM") + ".admin_log");
  ASSERT_TRUE(records.ok());

  const std::string multipart =
      "--b0undary\r\nContent-Disposition: form-data; name=\"user_name\"\r\n\r\nops\r\n"
      "--b0undary\r\nContent-Disposition: form-data; name=\"password\"\r\n\r\nops-pw\r\n--b0undary--\r\n";
  struct Case {
    std::string form, target, content_type, body, secret;
    std::int64_t code;  // the login's answer, which shows that the binder read this form
    std::string post_data, url_suffix, get_data;
  };
  const std::vector<Case> cases = {
      {"multipart", "/api/user/login", "multipart/form-data; boundary=b0undary", multipart, "ops-pw", 0,
       "--b0undary\r\nContent-Disposition: form-data; name=\"user_name\"\r\n\r\nops\r\n"
       "--b0undary\r\nContent-Disposition: form-data; name=\"password\"\r\n\r\n******\r\n--b0undary--\r\n",
       "/api/user/login", "{}"},
      {"url-encoded", "/api/user/login", "application/x-www-form-urlencoded", "user_name=ops&password=form-secret-2",
       "form-secret-2", 40001, "user_name=ops&password=******", "/api/user/login", "{}"},
      {"json", "/api/user/login", "application/json", R"({"user_name":"ops","password":"json-secret-3"})",
       "json-secret-3", 40001, R"({"user_name":"ops","password":"******"})", "/api/user/login", "{}"},
      {"query of a POST", "/api/user/login?user_name=ops&password=query-secret-4", "application/x-www-form-urlencoded",
       "", "query-secret-4", 40001, "", "/api/user/login?user_name=ops&password=******",
       R"({"password":["******"],"user_name":["ops"]})"},
  };
  std::vector<std::string> secrets;
  for (const auto& k : cases) {
    SCOPED_TRACE(k.form);
    auto a = testsupport::Request(backend.port(), "POST", k.target, {"Content-Type: " + k.content_type}, k.body);
    ASSERT_TRUE(a);
    auto answer = boost::json::parse(a->body);
    EXPECT_EQ(Code(answer), k.code) << a->body;
    if (k.code != 0) {
      EXPECT_EQ(Msg(answer), "密码不正确，如忘记了密码请联系管理员！");
    }
    secrets.push_back(k.secret);
    if (k.code == 0) secrets.emplace_back(answer.at("data").at("token").as_string());

    auto text = records.Next();
    ASSERT_TRUE(text) << process->Output();
    for (const auto& s : secrets) EXPECT_EQ(text->find(s), std::string::npos) << s << " in " << *text;
    auto record = boost::json::parse(*text).as_object();
    EXPECT_EQ(record.at("post_data").as_string(), k.post_data);
    EXPECT_EQ(record.at("url").as_string(), "http://127.0.0.1:" + std::to_string(backend.port()) + k.url_suffix);
    EXPECT_EQ(record.at("get_data").as_string(), k.get_data);
  }
  // The access log ("get" field) and the main log share standard output; access lines are
  // written after their answers.
  process->WaitForOutput("get=\"password=%2A%2A%2A%2A%2A%2A&user_name=ops\"", 10s);
  std::string out = process->Output();
  for (const auto& s : secrets) EXPECT_EQ(out.find(s), std::string::npos) << s << " in the logs";
  EXPECT_NE(out.find("get=\"password=%2A%2A%2A%2A%2A%2A&user_name=ops\""), std::string::npos) << out;

  // The SQL log names the service line that read the account, on standard output only.
  // The file name is as the compiler saw it: relative or absolute, depending on the build.
  std::size_t sql = out.find("plindor/service/core/user.cpp:");
  ASSERT_NE(sql, std::string::npos) << out;
  EXPECT_NE(out.find("] [rows:1] SELECT", sql), std::string::npos) << out;
  std::string main_log = testsupport::ReadFile(backend / "logs/plindor.log");
  EXPECT_EQ(main_log.find("[rows:"), std::string::npos) << main_log;
}

}  // namespace
}  // namespace admintest
