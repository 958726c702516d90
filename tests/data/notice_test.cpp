/*
 * Checks the process-wide store of notices and the file it is saved to. AddNotice stores a request
 * under the key it carries, or under a digest of its fields when it has none, and refuses what
 * would exceed the bounds on field sizes, number of notices or total JSON size. DeleteNotice frees
 * the place and the bytes, and SaveToBak writes the whole map as one JSON object.
 */
#include "plindor/data/notice.hpp"

#include "plindor/gm/notices/notices.hpp"
#include "plindor/platform/json/write.hpp"
#include "plindor/platform/log/log.hpp"
#include "plindor/utility/character/character.hpp"
#include "tests/support/process.hpp"

#include <boost/json/value_from.hpp>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

namespace plindor::data {
namespace {

// An empty key asks for a new notice, any other key for an edit of the notice stored under it.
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
// of this test program goes to one file (its path is taken at the first save), so its folder
// stays for every repetition of the suite.
class NoticeStore : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ::setenv("STORAGE_NOTICE", File().c_str(), 1);
    log::SetupMain(log::Level::Debug, log::SinkOptions{log::RotateOptions{.path = Dir() / "main.log"}, -1});
  }
  void SetUp() override {
    // Deleting inside the loop needs Notices() to give a copy; erasing from the live map would
    // invalidate the loop's iterator.
    for (const auto& [id, n] : Notices()) DeleteNotice(id);
  }
  static const testsupport::TempDir& Dir() {
    static const testsupport::TempDir dir;
    return dir;
  }
  static std::string File() { return Dir() / "notice.json"; }
  static std::string Log() {
    // Without the flush, lines still held by the logger could be absent from the file.
    log::Flush();
    return testsupport::ReadFile(Dir() / "main.log");
  }
};

TEST_F(NoticeStore, ANewNoticeIsKeyedByTheDigestOfItsFields) {
  Notice a = AddNotice(Req("stopServerNotice", "维护 <soon>", 100), 1000).value();
  // The digest covers the JSON while id and create_at are still unset, with < and > escaped. The
  // time 1000 plays no part in it, so the same request made later gets the same id and replaces
  // the first.
  EXPECT_EQ(a.MsgId, character::Md5Content(R"({"id":"","type":"stopServerNotice","content":"维护 \u003csoon\u003e",)"
                                           R"("create_at":0,"update_at":0,"start_at":100,"end_at":160,"interval":5,"last":0})"));
  EXPECT_EQ(a.MsgId.size(), 32u);
  EXPECT_EQ(a.MsgId.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(a.CreateAt, 1000);
  EXPECT_EQ(a.UpdateAt, 0);

  Notice again = AddNotice(Req("stopServerNotice", "维护 <soon>", 100), 2000).value();
  EXPECT_EQ(again.MsgId, a.MsgId);
  ASSERT_EQ(Notices().size(), 1u);
  EXPECT_EQ(Notices().at(a.MsgId).CreateAt, 2000);
  EXPECT_NE(AddNotice(Req("stopServerNotice", "维护 <soon>", 101), 2000)->MsgId, a.MsgId);
}

TEST_F(NoticeStore, AnEditStoresAFreshNoticeUnderItsKey) {
  Notice created = AddNotice(Req("t", "old", 1), 1000).value();
  Notice edited = AddNotice(Req("t", "new", 1, created.MsgId), 3000).value();
  EXPECT_EQ(edited.MsgId, created.MsgId);
  // The edit is built from the request alone: the creation time 1000 is not carried over.
  EXPECT_EQ(edited.CreateAt, 0);
  EXPECT_EQ(edited.UpdateAt, 3000);
  EXPECT_EQ(Notices().at(created.MsgId).Content, "new");
  // An unknown key is not refused; it is stored as an edit, with only UpdateAt set.
  Notice unknown = AddNotice(Req("t", "x", 1, "no-such-key"), 4000).value();
  EXPECT_EQ(Notices().at("no-such-key").UpdateAt, 4000);
  EXPECT_EQ(unknown.CreateAt, 0);
  EXPECT_TRUE(DeleteNotice("no-such-key"));
  EXPECT_FALSE(DeleteNotice("no-such-key"));
}

TEST_F(NoticeStore, OversizedFieldsAreRefusedAndNothingIsStored) {
  // k64 is exactly the 65536 bytes allowed. The last case puts all three fields at their limits at
  // once and is the only one stored.
  const std::string k64(64 * 1024, 'c');
  struct Case {
    std::string type, content, key;
    std::string refusal;  // empty: stored
  } cases[] = {
      {"t", std::string(1 << 20, 'x'), "", "content超出范围：最多65536字节"},
      {"t", k64 + "c", "", "content超出范围：最多65536字节"},
      {"t", "x", std::string(257, 'k'), "key超出范围：最多256字节"},
      {std::string(257, 't'), "x", "", "type超出范围：最多256字节"},
      {std::string(256, 't'), k64, std::string(256, 'k'), ""},
  };
  for (const auto& c : cases) {
    auto added = AddNotice(Req(c.type, c.content, 1, c.key), 10);
    if (c.refusal.empty()) {
      EXPECT_TRUE(added) << added.error().message;
      continue;
    }
    ASSERT_FALSE(added);
    EXPECT_EQ(added.error().message, c.refusal);
  }
  EXPECT_EQ(Notices().size(), 1u);
}

TEST_F(NoticeStore, TheMapHoldsABoundedNumberOfNotices) {
  for (std::size_t i = 0; i < kMaxNotices; ++i)
    ASSERT_TRUE(AddNotice(Req("t", "x", 1, "k" + std::to_string(i)), 10)) << i;
  auto refused = AddNotice(Req("t", "x", 1, "one-more"), 10);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "广播数量已达上限1000条");
  EXPECT_FALSE(AddNotice(Req("t", "new", 2), 10));  // a new id without a key too
  EXPECT_TRUE(AddNotice(Req("t", "edited", 1, "k7"), 11));  // a stored id is replaced
  EXPECT_EQ(Notices().at("k7").Content, "edited");
  // One deletion makes room for exactly one new id.
  ASSERT_TRUE(DeleteNotice("k0"));
  EXPECT_TRUE(AddNotice(Req("t", "x", 1, "one-more"), 12));
  EXPECT_EQ(Notices().size(), kMaxNotices);
}

std::size_t JsonBytes(const Notice& n) { return json::Serialize(ToJson(n)).size(); }

// The total counts each notice as written, escapes included: 64 KiB of "<" take 384 KiB.
TEST_F(NoticeStore, TheMapsTotalIsBoundedAsTheListWritesIt) {
  const std::string escaped(kMaxNoticeContentBytes, '<');
  std::size_t used = 0;
  std::size_t stored = 0;
  for (;; ++stored) {
    auto added = AddNotice(Req("t", escaped, 1, "k" + std::to_string(stored)), 10);
    if (!added) {
      EXPECT_EQ(added.error().message, "广播总大小超出范围：最多2097152字节");
      break;
    }
    used += JsonBytes(*added);
  }
  EXPECT_EQ(stored, 5u);
  EXPECT_GT(used + 6 * kMaxNoticeContentBytes, kMaxNoticeTotalBytes);

  // Filled to the byte: the notice that ends exactly at the bound is taken, one byte more is not.
  used += JsonBytes(AddNotice(Req("t", std::string(kMaxNoticeContentBytes, 'x'), 1, "plain"), 10).value());
  // "last" is stored empty first so that its fixed fields are already in used; each 'x' of rest
  // then adds one byte. Without "plain" before it, nearly 128 KiB would be left, more than one
  // content may hold.
  used += JsonBytes(AddNotice(Req("t", "", 1, "last"), 10).value());
  std::string rest(kMaxNoticeTotalBytes - used, 'x');
  ASSERT_LE(rest.size(), kMaxNoticeContentBytes);
  auto over = AddNotice(Req("t", rest + "x", 1, "last"), 10);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().message, "广播总大小超出范围：最多2097152字节");
  ASSERT_TRUE(AddNotice(Req("t", rest, 1, "last"), 10));
  // Even an empty content is refused now, as the notice's other fields need bytes too.
  EXPECT_FALSE(AddNotice(Req("t", "", 1, "one-more"), 10));
  EXPECT_TRUE(AddNotice(Req("t", "short", 1, "last"), 10));  // an edit that shrinks is taken
  EXPECT_EQ(Notices().at("last").Content, "short");

  // A deleted notice gives its bytes back.
  ASSERT_TRUE(DeleteNotice("k0"));
  EXPECT_TRUE(AddNotice(Req("t", escaped, 1, "k0"), 10));
  EXPECT_LE(json::Serialize(boost::json::value_from(gm_services::GetNoticeList())).size(), kMaxNoticeTotalBytes);
}

TEST_F(NoticeStore, AnAddLogsTheNoticeNotTheMap) {
  // The log file also holds lines of earlier tests, so only what follows this length belongs to
  // the adds below.
  const std::string before = Log();
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(AddNotice(Req("t", std::string(60 * 1024, 'a' + i), 1, std::to_string(i)), 10));
  std::string added = Log().substr(before.size());
  // Logging the map at each add would write 1 + 2 + 3 + 4 = 10 contents of 60 KiB.
  EXPECT_LT(added.size(), 4 * 5000u);  // the whole map would be 600 KB
  EXPECT_NE(added.find(R"(Db : {"id":"3","type":"t","content":"dddd)"), std::string::npos) << added.substr(0, 200);
  EXPECT_NE(added.find("…("), std::string::npos);  // each cut to its first kilobytes
}

TEST_F(NoticeStore, SaveWritesEveryNoticeInIdOrder) {
  testsupport::WriteFile(File(), "old");  // a file left by an earlier run
  ::chmod(File().c_str(), 0644);
  ASSERT_TRUE(SaveToBak());
  // An empty store still replaces the old file, with an empty object.
  EXPECT_EQ(testsupport::ReadFile(File()), "{}");
  struct stat st {};
  ASSERT_EQ(::stat(File().c_str(), &st), 0);
  // The save narrows the mode of a file that already exists; 0777 masks off the file type bits.
  EXPECT_EQ(st.st_mode & 0777, 0600);

  ASSERT_TRUE(AddNotice(Req("b", "second", 2, "k2"), 10));
  // K1 is added second but written first, since upper-case letters sort before lower-case ones by
  // byte.
  ASSERT_TRUE(AddNotice(Req("a", "first", 1, "K1"), 11));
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
  // Removed before the assertion, which may leave the test: a folder left here would make later
  // saves fail.
  std::filesystem::remove(File());
  ASSERT_FALSE(saved);
  EXPECT_NE(saved.error().message.find("notice.json"), std::string::npos) << saved.error().message;
}

}  // namespace
}  // namespace plindor::data
