#include "plindor/gm/letters/letters.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <future>
#include <limits>
#include <thread>
#include <filesystem>

#include <fmt/format.h>

#include "plindor/forms/paging.hpp"
#include "plindor/platform/log/log.hpp"
#include "tests/service/admin_databases.hpp"
#include "tests/support/process.hpp"
#include "tests/support/services.hpp"
#include "tests/support/zone.hpp"

namespace {

namespace fs = std::filesystem;
namespace g = plindor::gm_services;
using plindor::forms::EmailItem;
using plindor::forms::EmailItemReq;

std::string Repeat(std::string_view piece, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

constexpr std::int64_t kNow = 1'700'000'000;  // 2023-11-15 06:13:20 +08:00

class Letters : public ::testing::Test {
 protected:
  void SetUp() override {
    plindor::log::SetupMain(plindor::log::Level::Debug,
                            plindor::log::SinkOptions{plindor::log::RotateOptions{.path = dir_ / "main.log"}, -1});
    path_ = dir_ / "emails.json";
    setenv("STORAGE_EMAILS", path_.c_str(), 1);
    g::ResetEmailDbForTest();
    g::SetLetterClockForTest([this] { return now_; });
  }
  void TearDown() override {
    g::SetLetterClockForTest({});
    g::ResetEmailDbForTest();
  }
  std::string Log() {
    plindor::log::Flush();  // lines leave through a background writer
    return testsupport::ReadFile(dir_ / "main.log");
  }

  static EmailItemReq Draft() {
    EmailItemReq r;
    r.Opt = "draft";
    return r;
  }
  static EmailItemReq Scheduled(std::string at) {
    EmailItemReq r;
    r.Opt = "send";
    r.SendWay = 2;
    r.SendAt = std::move(at);
    return r;
  }

  testsupport::ScopedZone zone_{"Asia/Shanghai"};
  testsupport::TempDir dir_;
  std::string path_;
  std::int64_t now_ = kNow;
};

TEST_F(Letters, IdsAndCounterOfDraftEditAndSendAtOnce) {
  auto draft = Draft();
  draft.Title = "a%b";
  draft.Content = "100%";
  auto first = g::AddEmails(draft);
  ASSERT_TRUE(first) << first.error().message;
  EXPECT_EQ(first->Id, 1);
  EXPECT_EQ(first->Title, "ab");
  EXPECT_EQ(first->Content, "100");
  draft.Id = 1;
  ASSERT_TRUE(g::AddEmails(draft));
  draft.Id = 0;
  EXPECT_EQ(g::AddEmails(draft)->Id, 3);  // the edit advanced the counter too

  EmailItemReq now;
  now.Opt = "send";
  now.SendWay = 1;
  auto sent = g::AddEmails(now);
  ASSERT_TRUE(sent);
  EXPECT_EQ(sent->Id, 4);
  EXPECT_EQ(sent->SendAt, kNow);
  EXPECT_EQ(sent->Status, "");
  EXPECT_EQ(g::InitDb()->AutoIncrement(), 6);  // stored twice, under one id

  auto pending = g::AddEmails(Scheduled("2023-11-15 07:00:00"));
  ASSERT_TRUE(pending);
  EXPECT_EQ(pending->Status, "待发送");
  EXPECT_EQ(pending->SendAt, kNow + 46 * 60 + 40);
  auto redraft = Draft();
  redraft.Id = pending->Id;
  EXPECT_EQ(g::AddEmails(redraft).error().message, "邮件状态无法编辑");
  auto moved = Scheduled("2023-11-16");
  moved.Id = pending->Id;
  ASSERT_TRUE(g::AddEmails(moved));
  EXPECT_EQ(g::InitDb()->Find(pending->Id)->SendAt, kNow + 17 * 3600 + 46 * 60 + 40);
}

TEST_F(Letters, RefusedSavesChangeNothing) {
  ASSERT_TRUE(g::AddEmails(Draft()));
  auto unknown = Draft();
  unknown.Id = 99;
  auto bad_draft = Draft();
  bad_draft.SendWay = 2;
  bad_draft.SendAt = "tomorrow";
  auto deleted_edit = Draft();
  deleted_edit.Id = 1;
  struct Case {
    const char* name;
    EmailItemReq req;
    std::string message;
  } cases[] = {
      {"unknown id", unknown, "邮件不存在"},
      {"unreadable time", Scheduled("2023-13-45 xx"), "发送时间格式错误"},
      {"unreadable draft time", bad_draft, "发送时间格式错误"},
      {"empty time", Scheduled(""), "发送时间不能为空"},
      {"time of Unix 0", Scheduled("1970-01-01 08:00:00"), "发送时间不能为空"},
      {"year 0", Scheduled("0000-12-31 00:00:00"), "发送时间格式错误"},
      {"29 February of a common year", Scheduled("2100-02-29 00:00:00"), "发送时间格式错误"},
  };
  for (const auto& c : cases) {
    auto r = g::AddEmails(c.req);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().message, c.message) << c.name;
  }
  ASSERT_TRUE(g::DeleteEmail(1));
  EXPECT_EQ(g::AddEmails(deleted_edit).error().message, "邮件状态无法编辑");
  EXPECT_EQ(g::DeleteEmail(0).error().message, "ID不能为0");
  EXPECT_TRUE(g::DeleteEmail(42));  // nothing to delete
  EXPECT_EQ(g::InitDb()->AutoIncrement(), 3);
  EXPECT_EQ(g::GetEmails(1, 30)->total, 1);  // listed as deleted until the next save
}

TEST_F(Letters, FileOfOneLetterByteForByte) {
  auto draft = Draft();
  draft.Title = "t";
  draft.Content = "c";
  draft.Sender = "s";
  draft.Recievers = "1,2";
  draft.SendWay = 1;
  draft.OperatorId = 7;
  ASSERT_TRUE(g::AddEmails(draft));
  g::SaveEmailDb();
  EXPECT_EQ(testsupport::ReadFile(path_),
            R"({"ai":2,"data":{"1":{"id":1,"title":"t","content":"c","type":0,"ext":null,"sender":"s",)"
            R"("recievers":"1,2","sendWay":1,"sendAt":1700000000,"sentAt":0,"expired":0,"opt":"draft",)"
            R"("status":"","deleted":false,"operatorId":7,"recieverType":0}},"name":")" +
                path_ + R"("})");
  EXPECT_EQ(fs::status(path_).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(Letters, DueLettersAreSentOnceAndDeletedOnesNever) {
  auto due = g::AddEmails(Scheduled("2023-11-15 06:12:20"));     // one minute past
  auto old = g::AddEmails(Scheduled("2023-11-15 06:07:20"));     // six minutes past
  auto gone = g::AddEmails(Scheduled("2023-11-15 06:13:00"));    // due, but deleted
  auto later = g::AddEmails(Scheduled("2023-11-15 06:14:20"));   // one minute ahead
  ASSERT_TRUE(due && old && gone && later);
  ASSERT_TRUE(g::DeleteEmail(gone->Id));

  auto first = g::TimerSendLetter();
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0].Id, due->Id);
  EXPECT_EQ(g::InitDb()->Find(due->Id)->SentAt, kNow);
  EXPECT_EQ(g::InitDb()->Find(due->Id)->Status, "已发送");
  now_ += 60;
  auto second = g::TimerSendLetter();
  ASSERT_EQ(second.size(), 1u);
  EXPECT_EQ(second[0].Id, later->Id);
  now_ += 60;
  EXPECT_TRUE(g::TimerSendLetter().empty());
  EXPECT_NE(Log().find("timerSendLetter"), std::string::npos);
  auto sent_edit = Draft();
  sent_edit.Id = due->Id;
  EXPECT_EQ(g::AddEmails(sent_edit).error().message, "邮件状态无法编辑");

  // Deleted in an older file, its flag left false: not sent either, and still deleted.
  g::ResetEmailDbForTest();
  testsupport::WriteFile(path_, R"({"ai":2,"data":{"1":{"id":1,"opt":"send","sendAt":1699999940,"status":"已删除"}}})");
  EXPECT_TRUE(g::TimerSendLetter().empty());
  EXPECT_TRUE(g::InitDb()->Deleted(1));
}

// The scan runs while an edit of the same letter is under way (the edit reads the clock between
// taking its copy and storing it): the letter still goes out once and stays marked sent.
TEST_F(Letters, AScanDuringAnEditSendsTheLetterOnce) {
  auto letter = g::AddEmails(Scheduled("2023-11-15 06:12:20"));
  ASSERT_TRUE(letter);
  std::vector<plindor::forms::EmailItem> during;
  std::atomic<bool> scan_started{false};
  std::thread scan;
  const auto editor = std::this_thread::get_id();
  g::SetLetterClockForTest([&]() -> std::int64_t {
    if (std::this_thread::get_id() == editor && !scan_started.exchange(true)) {
      std::promise<void> done;
      auto finished = done.get_future();
      scan = std::thread([&, done = std::move(done)]() mutable {
        during = g::TimerSendLetter();
        done.set_value();
      });
      // A scan that waits for the edit does not finish here.
      finished.wait_for(std::chrono::milliseconds(300));
    }
    return kNow;
  });
  auto edit = Scheduled("2023-11-15 06:12:20");
  edit.Id = letter->Id;
  edit.Title = "edited";
  auto edited = g::AddEmails(edit);
  ASSERT_TRUE(scan_started);
  scan.join();
  auto after = g::TimerSendLetter();
  EXPECT_EQ(during.size() + after.size(), 1u);
  auto stored = g::InitDb()->Find(letter->Id);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->SentAt, kNow);
  EXPECT_EQ(stored->Status, "已发送");
  EXPECT_TRUE(g::TimerSendLetter().empty());
  // The edit came first: the letter sent is the edited one.
  ASSERT_TRUE(edited) << edited.error().message;
  EXPECT_EQ(stored->Title, "edited");
}

// Past the nanosecond clock's years: stored as its own second and due at it.
TEST_F(Letters, ALetterFor2300IsKeptAndFallsDueThen) {
  constexpr std::int64_t k2300 = 10'413'763'200;  // 2300-01-01 00:00:00 +08:00
  auto far = g::AddEmails(Scheduled("2300-01-01 00:00:00"));
  ASSERT_TRUE(far) << far.error().message;
  EXPECT_EQ(far->SendAt, k2300);
  g::SaveEmailDb();
  EXPECT_NE(testsupport::ReadFile(path_).find(R"("sendAt":10413763200,)"), std::string::npos);
  g::ResetEmailDbForTest();
  ASSERT_EQ(g::InitDb()->Find(far->Id)->SendAt, k2300);

  EXPECT_TRUE(g::TimerSendLetter().empty());
  now_ = k2300 - 1;
  EXPECT_TRUE(g::TimerSendLetter().empty());
  now_ = k2300;
  auto sent = g::TimerSendLetter();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].Id, far->Id);

  auto first = g::AddEmails(Scheduled("0001-01-01 00:00:00"));
  auto last = g::AddEmails(Scheduled("9999-12-31 23:59:59"));
  ASSERT_TRUE(first && last);
  EXPECT_EQ(first->SendAt, -62'135'596'800 - (8 * 3600 + 5 * 60 + 43));  // local mean time, +08:05:43
  EXPECT_EQ(last->SendAt, 253'402'300'799 - 8 * 3600);
}

TEST_F(Letters, EveryFailedSaveIsAnErrorNamingTheStoreFile) {
  path_ = dir_ / "gone/emails.json";  // its folder is missing
  setenv("STORAGE_EMAILS", path_.c_str(), 1);
  g::ResetEmailDbForTest();
  ASSERT_TRUE(g::AddEmails(Draft()));
  g::SaveEmailDb();
  g::SaveEmailDb();
  std::string log = Log();
  std::size_t lines = 0;
  for (auto at = log.find("emailDB SaveDb err:"); at != std::string::npos; at = log.find("emailDB SaveDb err:", at + 1)) {
    std::string line = log.substr(at, log.find('\n', at) - at);
    EXPECT_NE(line.find(path_), std::string::npos) << line;
    ++lines;
  }
  EXPECT_EQ(lines, 2u) << log;
  EXPECT_FALSE(fs::exists(path_));
}

TEST_F(Letters, MissingFileStartsEmptyAndDamagedFileIsMovedAside) {
  ASSERT_NE(g::InitDb(), nullptr);
  EXPECT_EQ(g::InitDb()->AutoIncrement(), 1);
  EXPECT_EQ(g::GetEmails(1, 30)->total, 0);
  EXPECT_FALSE(fs::exists(path_));
  g::SaveEmailDb();
  EXPECT_EQ(testsupport::ReadFile(path_), R"({"ai":1,"data":{},"name":")" + path_ + R"("})");

  g::ResetEmailDbForTest();
  testsupport::WriteFile(path_, R"({"ai":5,"data":{"3":{"id":3,"title":"x")");
  ASSERT_NE(g::InitDb(), nullptr);
  EXPECT_EQ(g::InitDb()->AutoIncrement(), 1);
  EXPECT_FALSE(fs::exists(path_));
  std::string aside = path_ + ".damaged-" + std::to_string(kNow);
  EXPECT_EQ(testsupport::ReadFile(aside), R"({"ai":5,"data":{"3":{"id":3,"title":"x")");
  EXPECT_NE(Log().find("emailDB InitDb err:"), std::string::npos);

  g::ResetEmailDbForTest();
  testsupport::WriteFile(path_, R"({"data":{"2":null,"4":{"id":4,"opt":"draft"}},"name":"elsewhere"})");
  auto* db = g::InitDb();
  ASSERT_NE(db, nullptr);
  EXPECT_EQ(db->AutoIncrement(), 5);  // no counter: the next id passes the ids held
  EXPECT_EQ(db->All().size(), 1u);
  EXPECT_EQ(db->Name(), path_);

  // A damaged file moved aside leaves the deleted letters listed and the counter above them.
  g::ResetEmailDbForTest();
  testsupport::WriteFile(path_ + ".deleted", R"({"id":9,"status":"已删除"})" "\n");
  testsupport::WriteFile(path_, "{");
  ASSERT_NE(g::InitDb(), nullptr);
  EXPECT_EQ(g::InitDb()->AutoIncrement(), 10);
  auto page = g::GetEmails(1, 30);
  ASSERT_TRUE(page);
  ASSERT_EQ(page->total, 1);
  EXPECT_EQ(page->list[0].Status, "已删除");
}

TEST_F(Letters, ListOrderPagesAndPageCounts) {
  for (int i = 0; i < 31; ++i) ASSERT_TRUE(g::AddEmails(Draft()));
  auto pending = g::AddEmails(Scheduled("2023-11-16"));  // id 32
  ASSERT_TRUE(pending);
  auto first = g::GetEmails(1, 30);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->total, 32);
  ASSERT_EQ(first->list.size(), 30u);
  EXPECT_EQ(first->list[0].Id, 32);
  EXPECT_EQ(first->list[1].Id, 31);
  auto second = g::GetEmails(2, 30);
  ASSERT_EQ(second->list.size(), 2u);
  EXPECT_EQ(second->list[1].Id, 1);
  EXPECT_TRUE(g::GetEmails(3, 30)->list.empty());

  struct {
    std::int64_t total, size, pages;
  } cases[] = {{0, 30, 0}, {29, 30, 1}, {30, 30, 1}, {31, 30, 2}, {45, 0, 2}, {60, -5, 2}, {61, 30, 3}};
  for (const auto& c : cases) EXPECT_EQ(g::EmailPageCount(c.total, c.size), c.pages) << c.total << "/" << c.size;
}

TEST_F(Letters, OversizedLettersAreRefusedAndNothingIsStored) {
  auto at_bounds = Draft();
  at_bounds.Title = Repeat("信", g::kMaxLetterTitleChars) + "%";  // characters, counted once stripped
  at_bounds.Content = std::string(g::kMaxLetterContentBytes, 'c');
  at_bounds.Recievers = std::string(g::kMaxLetterRecieversBytes, '1');
  at_bounds.Sender = std::string(g::kMaxLetterFieldBytes, 's');
  at_bounds.Ext.assign(g::kMaxLetterAttachments, {std::string(g::kMaxLetterAttachmentBytes, 'i'),
                                                  std::string(g::kMaxLetterAttachmentBytes, '9')});
  struct Case {
    const char* name;
    void (*spoil)(EmailItemReq&);
    std::string message;
  } cases[] = {
      {"8 MiB of content", [](EmailItemReq& r) { r.Content.assign(8 << 20, 'c'); }, "content超出范围：最多65536字节"},
      {"content", [](EmailItemReq& r) { r.Content += 'c'; }, "content超出范围：最多65536字节"},
      {"title", [](EmailItemReq& r) { r.Title += "信"; }, "title超出范围：最多255个字符"},
      {"receivers", [](EmailItemReq& r) { r.Recievers += ','; }, "recievers超出范围：最多65536字节"},
      {"sender", [](EmailItemReq& r) { r.Sender += 's'; }, "sender超出范围：最多256字节"},
      {"action", [](EmailItemReq& r) { r.Opt = std::string(257, 'o'); }, "opt超出范围：最多256字节"},
      {"attachments", [](EmailItemReq& r) { r.Ext.push_back({"1", "1"}); }, "ext超出范围：最多100个附件"},
      {"attachment id", [](EmailItemReq& r) { r.Ext[99].Id += 'i'; }, "ext.id超出范围：最多64字节"},
      {"attachment count", [](EmailItemReq& r) { r.Ext[0].Count += '9'; }, "ext.count超出范围：最多64字节"},
  };
  for (const auto& c : cases) {
    EmailItemReq req = at_bounds;
    c.spoil(req);
    auto r = g::AddEmails(req);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().message, c.message) << c.name;
  }
  EXPECT_EQ(g::GetEmails(1, 30)->total, 0);
  auto stored = g::AddEmails(at_bounds);
  ASSERT_TRUE(stored) << stored.error().message;
  EXPECT_LE(g::InitDb()->Encode().size(), static_cast<std::size_t>(plindor::forms::kNatsMaxPayload));

  // An edit is held to the same bounds and leaves the letter as it was.
  auto edit = at_bounds;
  edit.Id = stored->Id;
  edit.Content += 'c';
  EXPECT_FALSE(g::AddEmails(edit));
  EXPECT_EQ(g::InitDb()->Find(stored->Id)->Content.size(), g::kMaxLetterContentBytes);
  EXPECT_EQ(g::InitDb()->AutoIncrement(), 2);
}

// Either bound, at the store's real size: once a new letter is refused, deleting a few lets new
// ones in at once and after a restart; the refusal and the warning before it name the bound, and
// no id comes round again, also when the highest one was deleted.
TEST_F(Letters, AStoreAtEitherBoundTakesLettersAgainOnceSomeAreDeleted) {
  const plindor::filedb::Bounds bounds;
  EmailItemReq wide = Draft();
  wide.Recievers = std::string(g::kMaxLetterRecieversBytes, '1');  // some five thousand receivers
  struct Case {
    const char* name;
    EmailItemReq letter;
    std::string refusal, warning;
  } cases[] = {
      {"letters", Draft(), "邮件数量已达上限10000封，删除邮件可释放空间", "90% of its bound of 10000 letters"},
      {"bytes", wide, "邮件总大小超出范围：最多33554432字节，删除邮件可释放空间", "90% of its bound of 33554432 bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(path_);
    fs::remove(path_ + ".deleted");
    g::ResetEmailDbForTest();
    // Adds until refused; gives the highest id taken.
    auto fill = [&]() -> std::int64_t {
      std::int64_t last = 0;
      for (std::size_t i = 0; i <= bounds.letters; ++i) {
        auto r = g::AddEmails(c.letter);
        if (!r) {
          EXPECT_EQ(r.error().message, c.refusal);
          return last;
        }
        last = r->Id;
      }
      ADD_FAILURE() << "never refused";
      return last;
    };
    std::int64_t highest = fill();
    ASSERT_GT(highest, 0);
    EXPECT_NE(Log().find(c.warning), std::string::npos);
    EmailItemReq edit = c.letter;
    edit.Id = 7;
    EXPECT_TRUE(g::AddEmails(edit)) << "a stored letter can still be edited";
    for (std::int64_t id : {highest, highest - 1, std::int64_t{1}}) ASSERT_TRUE(g::DeleteEmail(id));
    auto in = g::AddEmails(c.letter);
    ASSERT_TRUE(in) << in.error().message;
    EXPECT_GT(in->Id, highest);

    highest = fill();
    g::SaveEmailDb();  // as every minute and the shutdown do
    g::ResetEmailDbForTest();
    EXPECT_FALSE(g::AddEmails(c.letter));  // still full after a restart
    ASSERT_TRUE(g::DeleteEmail(highest));
    ASSERT_TRUE(g::DeleteEmail(2));
    g::SaveEmailDb();
    g::ResetEmailDbForTest();
    auto after = g::AddEmails(c.letter);
    ASSERT_TRUE(after) << after.error().message;
    EXPECT_GT(after->Id, highest);
    EXPECT_FALSE(g::InitDb()->Find(2));
    EXPECT_TRUE(g::InitDb()->Deleted(2));
    EXPECT_EQ(g::InitDb()->Size(), g::InitDb()->Kept() + 5) << "the deleted letters are kept apart";
    EXPECT_EQ(testsupport::ReadFile(path_).find("已删除"), std::string::npos);
  }
}

// A file as older versions wrote it, deleted letters in it and the counter below an id: the
// deleted ones count for nothing, move to the deleted letters' file at the save, and stay listed
// in their place; the counter passes every id, and the deleted letters have a bound of their own.
TEST_F(Letters, AnOlderFilesDeletedLettersAreKeptAndTheirIdsNotGivenAgain) {
  testsupport::WriteFile(path_, R"({"ai":3,"data":{"1":{"id":1,"status":"已删除","deleted":false,"operatorId":7},)"
                                R"("2":{"id":2},"5":{"id":5,"status":"已删除"}},"name":"x"})");
  plindor::filedb::LetterStore store(path_, {.letters = 2, .deleted = 3});
  ASSERT_TRUE(store.LoadDb());
  EXPECT_EQ(store.Kept(), 1u);
  EXPECT_EQ(store.Size(), 3u);
  EXPECT_EQ(store.AutoIncrement(), 6);
  EXPECT_EQ(store.Add(EmailItem{}).value_or(0), 6);
  EXPECT_EQ(store.Add(EmailItem{}).error().message, "邮件数量已达上限2封，删除邮件可释放空间");
  ASSERT_TRUE(store.SaveDb());
  std::string file = testsupport::ReadFile(path_);
  EXPECT_TRUE(file.starts_with(R"({"ai":7,"data":{"2":{"id":2,)")) << file;
  EXPECT_EQ(file.find(R"("1":)"), std::string::npos) << file;
  EXPECT_EQ(file.find(R"("5":)"), std::string::npos) << file;

  plindor::filedb::LetterStore again(path_, {.letters = 2, .deleted = 3});
  ASSERT_TRUE(again.LoadDb());
  auto page = again.ListPage(*plindor::forms::CalculatePage(1, 30, "pageSize", 30));
  ASSERT_TRUE(page) << page.error().message;
  EXPECT_EQ(page->total, 4u);
  std::vector<std::pair<std::int64_t, std::string>> listed;
  for (const auto& l : page->list) listed.emplace_back(l.Id, l.Status);
  EXPECT_EQ(listed, (std::vector<std::pair<std::int64_t, std::string>>{{6, ""}, {5, "已删除"}, {2, ""}, {1, "已删除"}}));
  EXPECT_EQ(page->list[3].OperatorId, 7);
  EXPECT_EQ(again.AutoIncrement(), 7);

  EmailItem third = *again.Find(2);
  third.Status = "已删除";
  ASSERT_TRUE(again.Add(third));
  EXPECT_TRUE(again.Add(EmailItem{})) << "a deletion frees room";
  EmailItem fourth = *again.Find(6);
  fourth.Status = "已删除";
  EXPECT_EQ(again.Add(fourth).error().message, "已删除邮件数量已达上限3封，停止后端并移走emails.json.deleted可释放空间");
}

// Deleted letters through the routes: a deleted letter keeps its place, its operator and its
// text in the list, counts in the total, and can be neither edited, made a draft nor deleted
// again, before the save that moves it and after each later save and restart; its file holds it
// once.
TEST_F(Letters, ADeletedLetterStaysListedAndClosedAcrossSavesAndRestarts) {
  for (int i = 0; i < 3; ++i) {
    auto draft = Draft();
    draft.Title = "t" + std::to_string(i + 1);
    draft.OperatorId = 7;
    ASSERT_TRUE(g::AddEmails(draft));
  }
  ASSERT_TRUE(g::DeleteEmail(2));
  const std::int64_t counter = g::InitDb()->AutoIncrement();
  struct {
    const char* name;
    void (*step)();
  } stages[] = {
      {"before the save", [] {}},
      {"after the save", [] { g::SaveEmailDb(); }},
      {"after a restart", [] { g::ResetEmailDbForTest(); }},
      {"after another save and restart", [] {
         g::SaveEmailDb();
         g::ResetEmailDbForTest();
       }},
  };
  for (const auto& stage : stages) {
    SCOPED_TRACE(stage.name);
    stage.step();
    auto page = g::GetEmails(1, 30);
    ASSERT_TRUE(page) << page.error().message;
    EXPECT_EQ(page->total, 3);
    ASSERT_EQ(page->list.size(), 3u);
    const EmailItem& gone = page->list[1];
    EXPECT_EQ(gone.Id, 2);
    EXPECT_EQ(gone.Status, "已删除");
    EXPECT_EQ(gone.Title, "t2");
    EXPECT_EQ(gone.OperatorId, 7);
    for (const char* opt : {"draft", "send"}) {
      EmailItemReq edit = Scheduled("2023-11-16");
      edit.Opt = opt;
      edit.Id = 2;
      auto refused = g::AddEmails(edit);
      ASSERT_FALSE(refused) << opt;
      EXPECT_EQ(refused.error().message, "邮件状态无法编辑") << opt;
    }
    EXPECT_TRUE(g::DeleteEmail(2));
    EXPECT_EQ(g::InitDb()->AutoIncrement(), counter);
  }
  EXPECT_EQ(testsupport::ReadFile(path_).find("已删除"), std::string::npos);
  std::string deleted = testsupport::ReadFile(path_ + ".deleted");
  EXPECT_TRUE(deleted.starts_with(R"({"id":2,"title":"t2",)")) << deleted;
  EXPECT_EQ(std::count(deleted.begin(), deleted.end(), '\n'), 1) << deleted;
  EXPECT_EQ(fs::status(path_ + ".deleted").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
}

// A crash or a failed write at any point leaves every deleted letter in one file or the other:
// an append cut short, a crash between the two writes, and a deleted letters' file that can't be
// written, each read back with the deleted letters listed once and the others kept.
TEST_F(Letters, DeletedLettersOutliveACrashOrAFailedWriteOfTheirFile) {
  const std::string line1 = R"({"id":1,"title":"one","status":"已删除","deleted":true})";
  struct Case {
    const char* name;
    std::string deleted;  // the deleted letters' file ("" for none)
    std::string file;     // the store's
    bool unwritable;      // the deleted letters' file can't be created
    std::size_t lines;    // the lines that begin a letter in the deleted letters' file after a save
  } cases[] = {
      {"an append cut short", line1 + "\n" + R"({"id":2,"tit)",
       R"({"ai":4,"data":{"2":{"id":2,"title":"two","status":"已删除"},"3":{"id":3}}})", false, 3},
      {"a crash between the writes", line1 + "\n",
       R"({"ai":4,"data":{"1":{"id":1,"title":"one"},"2":{"id":2,"title":"two","status":"已删除"},"3":{"id":3}}})", false,
       2},
      {"an unwritable file", "",
       R"({"ai":4,"data":{"1":{"id":1,"title":"one","status":"已删除"},"2":{"id":2,"title":"two","status":"已删除"},)"
       R"("3":{"id":3}}})",
       true, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string deleted = path_ + ".deleted";
    fs::remove_all(deleted);
    if (c.unwritable) fs::create_symlink(fs::path(dir_ / "missing") / "emails.json.deleted", deleted);
    if (!c.deleted.empty()) testsupport::WriteFile(deleted, c.deleted);
    testsupport::WriteFile(path_, c.file);
    for (int restart = 0; restart < 2; ++restart) {
      g::ResetEmailDbForTest();
      auto page = g::GetEmails(1, 30);
      ASSERT_TRUE(page) << page.error().message;
      ASSERT_EQ(page->total, 3);
      EXPECT_EQ(page->list[1].Title, "two");
      EXPECT_EQ(page->list[2].Title, "one");
      for (std::size_t i : {1, 2}) EXPECT_EQ(page->list[i].Status, "已删除") << i;
      EXPECT_EQ(g::InitDb()->Kept(), 1u);
      g::SaveEmailDb();
    }
    if (c.unwritable) {
      EXPECT_NE(Log().find("emailDB: cannot move the deleted letters to " + deleted), std::string::npos);
      EXPECT_NE(testsupport::ReadFile(path_).find(R"("title":"two")"), std::string::npos) << "kept in the store's file";
      continue;
    }
    std::string text = testsupport::ReadFile(deleted);
    std::size_t letters = 0;
    for (auto at = text.find(R"({"id":)"); at != std::string::npos; at = text.find(R"({"id":)", at + 1)) ++letters;
    EXPECT_EQ(letters, c.lines) << text;
    EXPECT_TRUE(text.ends_with("\n")) << text;
  }
}

// The warning at 90 % of a bound comes once each time the store reaches it.
TEST_F(Letters, TheWarningNearABoundComesOncePerCrossing) {
  EmailItem letter;
  const std::size_t one = plindor::filedb::LetterBytes(letter);
  struct Case {
    const char* name;
    plindor::filedb::Bounds bounds;
    std::string line;
  } cases[] = {
      {"letters", {.letters = 10, .bytes = 100 * one}, "keeps 9 letters, 90% of its bound of 10 letters"},
      {"bytes", {.letters = 100, .bytes = 10 * one}, fmt::format("90% of its bound of {} bytes", 10 * one)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    plindor::filedb::LetterStore store(path_ + c.name, c.bounds);
    auto warnings = [&] {
      std::string log = Log();
      std::size_t n = 0;
      for (auto at = log.find(c.line); at != std::string::npos; at = log.find(c.line, at + 1)) ++n;
      return n;
    };
    std::size_t before = warnings();
    for (int i = 0; i < 8; ++i) ASSERT_TRUE(store.Add(letter));
    EXPECT_EQ(warnings(), before);
    ASSERT_TRUE(store.Add(letter));
    ASSERT_TRUE(store.Add(letter));
    EXPECT_EQ(warnings(), before + 1);
    for (std::int64_t id : {1, 2}) store.Change(id, [](EmailItem& l) { l.Status = "已删除"; });
    ASSERT_TRUE(store.Add(letter));
    EXPECT_EQ(warnings(), before + 2) << "below the mark and back";
  }
}

// The store's bytes: a letter that would pass them is refused, one that ends on them is taken,
// and a stored letter can always come back at its size or smaller.
TEST_F(Letters, TheStoresBytesAreBounded) {
  EmailItem letter;
  letter.Content = std::string(1000, 'c');
  const std::size_t one = plindor::filedb::LetterBytes(letter);
  plindor::filedb::LetterStore store(path_, {.letters = 10, .bytes = 3 * one});
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(store.Add(letter));
  EXPECT_EQ(store.Bytes(), 3 * one);
  EmailItem small;
  auto refused = store.Add(small);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "邮件总大小超出范围：最多" + std::to_string(3 * one) + "字节，删除邮件可释放空间");

  EmailItem first = *store.Find(1);
  EXPECT_TRUE(store.Add(first));
  first.Content += 'c';
  EXPECT_FALSE(store.Add(first));
  first.Content.resize(10);
  ASSERT_TRUE(store.Add(first));
  EmailItem exact;
  exact.Content = std::string(3 * one - store.Bytes() - plindor::filedb::LetterBytes(EmailItem{}) + 1, 's');
  EXPECT_FALSE(store.Add(exact));
  exact.Content.pop_back();
  EXPECT_TRUE(store.Add(exact));  // ends exactly on the bound
  EXPECT_EQ(store.Bytes(), 3 * one);
  EXPECT_EQ(store.Size(), 4u);
}

// A file written before the bounds is read whole: no letter is lost, the log says why new ones
// are refused, and the next save writes every letter back.
TEST_F(Letters, AFileAboveTheBoundsIsKeptWhole) {
  const std::string large(g::kMaxLetterContentBytes + 1, 'c');
  testsupport::WriteFile(path_, R"({"ai":4,"data":{"1":{"id":1,"content":")" + large +
                                    R"("},"2":{"id":2,"title":"a"},"3":{"id":3,"title":"b"}}})");
  auto* db = g::InitDb();
  ASSERT_NE(db, nullptr);
  EXPECT_EQ(db->Size(), 3u);
  EXPECT_EQ(db->Find(1)->Content, large);
  EXPECT_NE(Log().find("emailDB InitDb: " + path_ + " holds 3 letters"), std::string::npos) << Log();
  g::SaveEmailDb();
  g::ResetEmailDbForTest();
  EXPECT_EQ(g::InitDb()->Find(1)->Content, large);

  plindor::filedb::LetterStore small(path_, {.letters = 2});
  ASSERT_TRUE(small.LoadDb());
  EXPECT_EQ(small.Size(), 3u);
  EXPECT_EQ(small.Add(EmailItem{}).error().message, "邮件数量已达上限2封，删除邮件可释放空间");
  EXPECT_TRUE(small.Add(*small.Find(2)));
}

// Pages of every size walk the list's order (pending letters first, then by id, highest first):
// each letter on exactly one page, and each page no larger than asked.
TEST_F(Letters, PagesCutTheListOrderEachLetterOnce) {
  for (int i = 1; i <= 13; ++i) {
    bool pending = i % 4 == 2;
    ASSERT_TRUE(g::AddEmails(pending ? Scheduled("2023-11-16") : Draft()));
  }
  ASSERT_TRUE(g::DeleteEmail(6));  // a deleted letter keeps its place
  auto all = g::InitDb()->All();
  std::stable_sort(all.begin(), all.end(), plindor::forms::EmailBefore);
  std::vector<std::int64_t> order;
  for (const auto& l : all) order.push_back(l.Id);
  ASSERT_EQ(order.size(), 13u);
  EXPECT_EQ(std::vector<std::int64_t>(order.begin(), order.begin() + 4), (std::vector<std::int64_t>{10, 2, 13, 12}));

  for (std::int64_t size : {1, 3, 4, 13, 30}) {
    std::vector<std::int64_t> walked;
    for (std::int64_t page = 1;; ++page) {
      auto cut = g::GetEmails(page, size);
      ASSERT_TRUE(cut);
      EXPECT_EQ(cut->total, 13) << size;
      EXPECT_LE(cut->list.size(), static_cast<std::size_t>(size));
      if (cut->list.empty()) break;
      for (const auto& l : cut->list) walked.push_back(l.Id);
    }
    EXPECT_EQ(walked, order) << "page size " << size;
    if (size == 4) {
      g::SaveEmailDb();  // the deleted letter now comes from its own file
      g::ResetEmailDbForTest();
    }
  }
  EXPECT_TRUE(g::GetEmails(std::numeric_limits<std::int64_t>::max(), 30)->list.empty());
}

// The list shows each letter's administrator by name; one no longer found leaves the stored
// sender, and a read that fails is the list's error, not the stored sender.
class LetterOperators : public plindor::service::AdminDatabases {};

TEST_F(LetterOperators, AFailedReadIsTheErrorAndAMissingOneKeepsTheSender) {
  Sql("INSERT INTO {db}.admin_users (id, role_id, user_name, password_digest, nickname, status, created_at, "
      "updated_at) VALUES (7, 1, 'ops', '', 'ops', 1, NOW(), NOW())");
  std::vector<EmailItem> letters(3);
  letters[0].OperatorId = 7;
  letters[1].OperatorId = 99;
  letters[2].OperatorId = 0;
  for (auto& l : letters) l.Sender = "typed";
  ASSERT_TRUE(g::ShowOperators(letters));
  EXPECT_EQ(letters[0].Sender, "ops(7)");
  EXPECT_EQ(letters[1].Sender, "typed") << "no longer found";
  EXPECT_EQ(letters[2].Sender, "typed") << "no administrator";

  Sql("RENAME TABLE {db}.admin_users TO {db}.admin_users_away");
  auto failed = g::ShowOperators(letters);
  Sql("RENAME TABLE {db}.admin_users_away TO {db}.admin_users");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().code, 1146) << failed.error().message;
}

}  // namespace
