#include "plindor/data/notice.hpp"

#include "plindor/utility/character/character.hpp"
#include "tests/support/process.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

namespace plindor::data {
namespace {

forms::AddNoticeReq Req(std::string type, std::string content, std::int64_t start, std::string key = "") {
  forms::AddNoticeReq r;
  r.Type = std::move(type);
  r.Content = std::move(content);
  r.StartAt = start;
  r.EndAt = start + 60;
  r.Interval = 5;
  r.MsgId = std::move(key);
  return r;
}

// The store and its file are the process's: each test starts with no notices, and every save
// of this test program goes to one file (its path is taken at the first save).
class NoticeStore : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new testsupport::TempDir;
    ::setenv("STORAGE_NOTICE", (*dir_ / "notice.json").c_str(), 1);
  }
  static void TearDownTestSuite() { delete dir_; }
  void SetUp() override {
    for (const auto& [id, n] : Notices()) DeleteNotice(id);
  }
  static std::string File() { return *dir_ / "notice.json"; }

  static testsupport::TempDir* dir_;
};
testsupport::TempDir* NoticeStore::dir_ = nullptr;

TEST_F(NoticeStore, ANewNoticeIsKeyedByTheDigestOfItsFields) {
  Notice a = AddNotice(Req("stopServerNotice", "维护 <soon>", 100), 1000);
  EXPECT_EQ(a.MsgId, character::Md5Content(R"({"id":"","type":"stopServerNotice","content":"维护 \u003csoon\u003e",)"
                                           R"("create_at":0,"update_at":0,"start_at":100,"end_at":160,"interval":5,"last":0})"));
  EXPECT_EQ(a.MsgId.size(), 32u);
  EXPECT_EQ(a.MsgId.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(a.CreateAt, 1000);
  EXPECT_EQ(a.UpdateAt, 0);

  Notice again = AddNotice(Req("stopServerNotice", "维护 <soon>", 100), 2000);
  EXPECT_EQ(again.MsgId, a.MsgId);
  ASSERT_EQ(Notices().size(), 1u);
  EXPECT_EQ(Notices().at(a.MsgId).CreateAt, 2000);
  EXPECT_NE(AddNotice(Req("stopServerNotice", "维护 <soon>", 101), 2000).MsgId, a.MsgId);
}

TEST_F(NoticeStore, AnEditStoresAFreshNoticeUnderItsKey) {
  Notice created = AddNotice(Req("t", "old", 1), 1000);
  Notice edited = AddNotice(Req("t", "new", 1, created.MsgId), 3000);
  EXPECT_EQ(edited.MsgId, created.MsgId);
  EXPECT_EQ(edited.CreateAt, 0);
  EXPECT_EQ(edited.UpdateAt, 3000);
  EXPECT_EQ(Notices().at(created.MsgId).Content, "new");
  Notice unknown = AddNotice(Req("t", "x", 1, "no-such-key"), 4000);
  EXPECT_EQ(Notices().at("no-such-key").UpdateAt, 4000);
  EXPECT_EQ(unknown.CreateAt, 0);
  EXPECT_TRUE(DeleteNotice("no-such-key"));
  EXPECT_FALSE(DeleteNotice("no-such-key"));
}

TEST_F(NoticeStore, SaveWritesEveryNoticeInIdOrder) {
  ASSERT_TRUE(SaveToBak());
  EXPECT_EQ(testsupport::ReadFile(File()), "{}");
  struct stat st {};
  ASSERT_EQ(::stat(File().c_str(), &st), 0);
  mode_t mask = ::umask(0);
  ::umask(mask);
  EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);

  AddNotice(Req("b", "second", 2, "k2"), 10);
  AddNotice(Req("a", "first", 1, "K1"), 11);
  ASSERT_TRUE(SaveToBak());
  EXPECT_EQ(testsupport::ReadFile(File()),
            R"({"K1":{"id":"K1","type":"a","content":"first","create_at":0,"update_at":11,"start_at":1,"end_at":61,)"
            R"("interval":5,"last":0},"k2":{"id":"k2","type":"b","content":"second","create_at":0,"update_at":10,)"
            R"("start_at":2,"end_at":62,"interval":5,"last":0}})");
}

TEST_F(NoticeStore, AFailedSaveIsReturned) {
  std::filesystem::remove(File());
  std::filesystem::create_directory(File());  // a folder where the file belongs
  auto saved = SaveToBak();
  std::filesystem::remove(File());
  ASSERT_FALSE(saved);
  EXPECT_NE(saved.error().message.find("notice.json"), std::string::npos) << saved.error().message;
}

}  // namespace
}  // namespace plindor::data
