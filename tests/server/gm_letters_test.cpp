// The letter store on the real binary: a saved letter listed under its operator's name, written
// to its file by the shutdown on SIGTERM and read back by the next start.
#include "tests/server/admin_backend.hpp"

#include <sys/stat.h>

#include <filesystem>

namespace admintest {
namespace {

TEST_F(AdminBackend, LettersSurviveARestart) {
  std::string file = backend / "emails.json";
  backend.Set("STORAGE_EMAILS", file);
  // The list names operators from the back-end database's copy of the accounts.
  BackendSql("INSERT INTO admin_users (id, role_id, user_name, status) VALUES (1, 1, 'admin', 1)");
  Start();
  std::string admin = TokenOf("admin");
  auto saved = Call("POST", "/api/gm/letters/add", {Auth(admin)},
                    R"({"title":"50% off","content":"hi","opt":"send","sendWay":2,"sendAt":"2099-01-02 03:04:05",)"
                    R"("sender":"ops","recievers":"1001","ext":[{"id":"7","count":"2"}]})");
  ASSERT_EQ(Code(saved), 0) << saved;
  EXPECT_EQ(saved.at("data").at("title").as_string(), "50% off");  // the request as received
  EXPECT_EQ(saved.at("data").at("operatorId").as_int64(), 1);
  EXPECT_EQ(Code(Call("POST", "/api/gm/letters/add", {Auth(admin)}, R"({"id":9,"opt":"draft"})")), 1);
  auto large = Call("POST", "/api/gm/letters/add", {Auth(admin)},
                    R"({"opt":"draft","content":")" + std::string((64 << 10) + 1, 'c') + R"("})");
  ASSERT_EQ(Code(large), 1) << large.at("msg");
  EXPECT_EQ(large.at("msg").as_string(), "content超出范围：最多65536字节");
  // An 8 MiB letter is refused at its header, before its body is read.
  auto huge = testsupport::Request(backend.port(), "POST", "/api/gm/letters/add",
                                   {Auth(admin), "Content-Type: application/json"},
                                   R"({"opt":"draft","content":")" + std::string(8 << 20, 'c') + R"("})");
  ASSERT_TRUE(huge);
  EXPECT_EQ(huge->status, 413);

  process->Stop();
  ASSERT_TRUE(std::filesystem::exists(file)) << process->Output();
  std::string text = testsupport::ReadFile(file);
  EXPECT_NE(text.find(R"("title":"50 off")"), std::string::npos) << text;

  Start();
  auto list = Call("GET", "/api/gm/letters", {Auth(TokenOf("admin"))});
  ASSERT_EQ(Code(list), 0) << list;
  const auto& rows = list.at("data").at("list").as_array();
  ASSERT_EQ(rows.size(), 1u) << list;
  EXPECT_EQ(rows[0].at("id").as_int64(), 1);
  EXPECT_EQ(rows[0].at("status").as_string(), "待发送");
  EXPECT_EQ(rows[0].at("sender").as_string(), "admin(1)");
  EXPECT_EQ(rows[0].at("ext").at(0).at("count").as_string(), "2");
  EXPECT_EQ(list.at("data").at("pageCount").as_int64(), 1);
  EXPECT_EQ(list.at("data").at("pageSize").as_int64(), 30);
}

// The shipped settings name a folder that an install elsewhere does not have: start-up makes it
// (owner-only), so the letters saved at shutdown are there at the next start.
TEST_F(AdminBackend, LettersSurviveARestartInTheFolderStartUpMade) {
  backend.Set("STORAGE_EMAILS", ".local/emails.json");
  backend.Set("STORAGE_NOTICE", ".local/notice.json");
  ASSERT_FALSE(std::filesystem::exists(backend / ".local"));
  Start();
  struct stat st {};
  ASSERT_EQ(::stat((backend / ".local").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700);
  std::string admin = TokenOf("admin");
  auto saved = Call("POST", "/api/gm/letters/add", {Auth(admin)},
                    R"({"title":"kept","content":"hi","opt":"draft","sendWay":2,"sender":"ops","recievers":"1001"})");
  ASSERT_EQ(Code(saved), 0) << saved;

  process->Stop();
  EXPECT_TRUE(std::filesystem::exists(backend / ".local/notice.json")) << process->Output();
  Start();
  auto list = Call("GET", "/api/gm/letters", {Auth(TokenOf("admin"))});
  ASSERT_EQ(Code(list), 0) << list;
  ASSERT_EQ(list.at("data").at("list").as_array().size(), 1u) << list;
  EXPECT_EQ(list.at("data").at("list").at(0).at("title").as_string(), "kept");
}

}  // namespace
}  // namespace admintest
