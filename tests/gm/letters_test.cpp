#include "plindor/gm/letters/letters.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "tests/support/services.hpp"

namespace {

namespace fs = std::filesystem;
namespace g = plindor::gm_services;

class Letters : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = (fs::temp_directory_path() / testsupport::UniqueName("letters")).string();
    setenv("STORAGE_EMAILS", path_.c_str(), 1);
    g::ResetEmailDbForTest();
    g::SetLetterClockForTest([this] { return now_; });
  }
  void TearDown() override {
    g::SetLetterClockForTest({});
    g::ResetEmailDbForTest();
    fs::remove(path_);
  }
  std::string path_;
  std::int64_t now_ = 1'700'000'000;
};

TEST_F(Letters, CounterFileDeletedAndDueOnce) {
  plindor::forms::EmailItemReq draft;
  draft.Opt = "draft";
  draft.Title = "a%b";
  ASSERT_EQ(g::AddEmails(draft)->Id, 1);
  draft.Id = 1;
  ASSERT_TRUE(g::AddEmails(draft));
  draft.Id = 0;
  EXPECT_EQ(g::AddEmails(draft)->Id, 3);
  plindor::forms::EmailItemReq unknown;
  unknown.Id = 99;
  EXPECT_FALSE(g::AddEmails(unknown));

  plindor::forms::EmailItemReq now;
  now.Opt = "send";
  now.SendWay = 1;
  auto sent = g::AddEmails(now);
  ASSERT_TRUE(sent);
  EXPECT_EQ(g::InitDb()->AutoIncrement(), 6);
  plindor::forms::EmailItemReq del;
  ASSERT_TRUE(g::DeleteEmail(1));
  EXPECT_EQ(g::InitDb()->Find(1)->Status, "已删除");

  auto first = g::TimerSendLetter();
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0].Id, sent->Id);
  now_ += 60;
  EXPECT_TRUE(g::TimerSendLetter().empty());

  g::SaveEmailDb();
  g::ResetEmailDbForTest();
  EXPECT_EQ(g::InitDb()->AutoIncrement(), 7);
  EXPECT_EQ(g::GetEmails(1, 30).total, 3);
  EXPECT_EQ(g::EmailPageCount(29, 30), 1);
  EXPECT_EQ(g::EmailPageCount(0, 0), 0);
  EXPECT_EQ((fs::status(path_).permissions() & fs::perms::all), fs::perms::owner_read | fs::perms::owner_write);
}

}  // namespace
