/*
 * Keeps one process-wide letter store and runs the console's saves, deletes and list pages, and
 * two minute jobs, on it. InitDb opens the store on first use, and the other operations get it
 * from there before they take the edit lock, so the two locks are not held together. A save or
 * delete copies a letter out, changes the copy and adds it back; the due-letter scan marks letters
 * in place. All three hold the edit lock, so none works over another's half-done change. Edits
 * change memory only: the save job carries them to the file, without the edit lock.
 */
#include "plindor/gm/letters/letters.hpp"

#include <boost/json/value_from.hpp>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>

#include "plindor/config/db.hpp"
#include "plindor/config/env.hpp"
#include "plindor/forms/paging.hpp"
#include "plindor/platform/bind/text.hpp"
#include "plindor/platform/cron/cron.hpp"
#include "plindor/platform/json/write.hpp"
#include "plindor/platform/log/log.hpp"
#include "plindor/platform/orm/db.hpp"
#include "plindor/schema/model/admin_user.hpp"
#include "plindor/schema/query/query.hpp"
#include "plindor/utility/date.hpp"

namespace plindor::gm_services {

namespace {

// How late a letter may still go out. With now = 1000 a SendAt from 700 to 1000 is due; at 699 the
// letter is passed over, by this scan and by later ones.
constexpr std::int64_t kDueWindowSeconds = 5 * 60;

// Held for the whole load, so callers that arrive during the first opening wait and get the same
// store.
std::mutex open_mu;  // one opening publishes the store
std::unique_ptr<filedb::LetterStore> email_db;
// The store's own mutex covers single calls only; this one covers the span from Find to Add, where
// a copy is being edited.
std::mutex lock;     // serialises letter saves, deletes and the due-letter scan
std::function<std::int64_t()> clock_for_test;

// The test clock is read without a lock, so it must be set before the jobs or other threads run.
std::int64_t LettersNow() {
  if (clock_for_test) return clock_for_test();
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// "50% off" becomes "50 off". It runs before CheckLetter, so the bounds count the stripped text.
std::string StripPercent(std::string s) {
  std::erase(s, '%');
  return s;
}

// Unix seconds of a console date text; refuses a text that does not read.
Result<std::int64_t> ReadSendAt(std::string_view text) {
  auto t = utility::ParseDateLocal(text);
  if (!t) return Fail("发送时间格式错误");
  return std::chrono::duration_cast<std::chrono::seconds>(t->time_since_epoch()).count();
}

// Leaves Id, Status, SendAt, SentAt and Deleted alone: on an edit they keep their stored values
// until AddEmails decides the time and the status.
void CopyRequest(const forms::EmailItemReq& req, forms::EmailItem& letter) {
  letter.Title = StripPercent(req.Title);
  letter.Content = StripPercent(req.Content);
  letter.Ext = req.Ext;
  letter.Sender = req.Sender;
  letter.Recievers = req.Recievers;
  letter.SendWay = req.SendWay;
  letter.Expired = req.Expired;
  letter.Opt = req.Opt;
  letter.OperatorId = req.OperatorId;
  letter.RecieverType = req.RecieverType;
}

// Both views borrow: the text must outlive the entry, which holds in CheckLetter because the
// letter is the caller's.
struct Text {
  std::string_view key;
  std::string_view text;
  std::size_t most;  // bytes
};

// Runs before the store is published, so no other thread can change the counts between the
// readings. It only warns: opening goes on with every letter kept.
void WarnAboveBounds(const filedb::LetterStore& store) {
  const filedb::Bounds& limits = store.Limits();
  std::size_t letters = store.Kept();
  std::size_t bytes = store.Bytes();
  std::size_t large = store.Count([](const forms::EmailItem& l) { return !CheckLetter(l); });
  if (letters <= limits.letters && bytes <= limits.bytes && large == 0) return;
  log::Warn("emailDB InitDb: {} holds {} letters ({} bytes, {} of them above a letter's bounds), more than the "
            "store takes ({} letters, {} bytes): all are kept, and letters that would add to it are refused until "
            "deletions free room",
            store.Name(), letters, bytes, large, limits.letters, limits.bytes);
}

std::string LetterText(const forms::EmailItem& letter) { return json::Serialize(boost::json::value_from(letter)); }

}  // namespace

Result<> CheckLetter(const forms::EmailItem& l) {
  // The title is counted in characters, the other texts in bytes: 21,845 characters of three bytes
  // each (65,535 bytes) just fit the content's 65,536.
  if (bind::CountChars(l.Title) > kMaxLetterTitleChars)
    return Fail(fmt::format("title超出范围：最多{}个字符", kMaxLetterTitleChars));
  // Checked before the list below is built, which therefore holds at most 4 + 2 * 100 = 204
  // entries.
  if (l.Ext.size() > kMaxLetterAttachments) return Fail(fmt::format("ext超出范围：最多{}个附件", kMaxLetterAttachments));
  std::vector<Text> texts{{"content", l.Content, kMaxLetterContentBytes},
                          {"recievers", l.Recievers, kMaxLetterRecieversBytes},
                          {"sender", l.Sender, kMaxLetterFieldBytes},
                          {"opt", l.Opt, kMaxLetterFieldBytes}};
  for (const auto& x : l.Ext) {
    texts.push_back({"ext.id", x.Id, kMaxLetterAttachmentBytes});
    texts.push_back({"ext.count", x.Count, kMaxLetterAttachmentBytes});
  }
  // The first text above its bound, in the order listed, is the one the refusal names.
  for (const Text& t : texts) {
    if (t.text.size() > t.most) return Fail(fmt::format("{}超出范围：最多{}字节", t.key, t.most));
  }
  return {};
}

filedb::LetterStore* InitDb() {
  std::lock_guard guard(open_mu);
  if (email_db) return email_db.get();
  // Stays local until the load is settled: an early return of null drops it and leaves email_db
  // empty, so the next call starts afresh.
  auto store = std::make_unique<filedb::LetterStore>(config::Getenv("STORAGE_EMAILS"));
  if (auto loaded = store->LoadDb(); !loaded) {
    const Error& e = loaded.error();
    if (e.code == ENOENT) {
      // First start: the next save creates the file.
      email_db = std::move(store);
      return email_db.get();
    }
    if (e.code != 0) {  // unreadable for now: try again on the next use
      log::Error("emailDB InitDb err:{}", e.message);
      return nullptr;
    }
    // A damaged file is kept for the operator instead of being overwritten by the next save.
    std::string aside = store->Name() + ".damaged-" + std::to_string(LettersNow());
    std::error_code ec;
    // A failed move must not publish the store: the next save would write over the damaged file.
    // The error_code form reports the failure instead of throwing.
    std::filesystem::rename(store->Name(), aside, ec);
    if (ec) {
      log::Error("emailDB InitDb err:{} (cannot move it aside: {})", e.message, ec.message());
      return nullptr;
    }
    log::Error("emailDB InitDb err:{} (moved to {})", e.message, aside);
    // The store keeps the deleted letters read before the damaged file, and the counter above them.
  }
  WarnAboveBounds(*store);
  email_db = std::move(store);
  return email_db.get();
}

void SaveEmailDb() {
  auto* db = InitDb();
  if (!db) return;
  // The error names the temporary file: the line names the store's own too.
  if (auto saved = db->SaveDb(); !saved)
    log::Write(log::Level::Error, "emailDB SaveDb err:" + saved.error().message, {{"path", db->Name()}});
}

void EmailCron() {
  // Static, so the scheduler outlives this call. Call EmailCron once: a second call would add both
  // jobs to the same scheduler again.
  static cron::Cron tab({}, "letter-cron");
  (void)tab.AddFunc("*/1 * * * *", [] { (void)TimerSendLetter(); });
  (void)tab.AddFunc("*/1 * * * *", [] { SaveEmailDb(); });
  tab.Start();
}

std::int64_t EmailPageCount(std::int64_t total, std::int64_t per_page) {
  // 61 letters with a page size of 0 count as pages of 30, which gives 3.
  return forms::PageCount(total, per_page <= 0 ? kDefaultLetterPageSize : per_page);
}

Result<EmailPage> GetEmails(std::int64_t page, std::int64_t per_page) {
  EmailPage out;
  auto paging = forms::CalculatePage(page, per_page, "pageSize", kDefaultLetterPageSize);
  // A refused page size and a store that cannot be opened both give an empty page with total 0;
  // only a failed read of the page's letters is an error.
  if (!paging) return out;
  auto* db = InitDb();
  if (!db) return out;
  auto cut = db->ListPage(*paging);
  if (!cut) {
    log::Error("emailDB list err:{}", cut.error().message);
    return Fail("邮件读取失败");
  }
  out.list = std::move(cut->list);
  out.total = static_cast<std::int64_t>(cut->total);  // letters indexed in memory: far below the type's range
  return out;
}

// Changes the list it is given, one query per letter with an operator; without a database the
// senders stay as stored. On an error the letters before the failing one are already rewritten.
Result<void> ShowOperators(std::vector<forms::EmailItem>& letters) {
  auto db = config::DB();
  if (!db) return {};
  auto q = query::Use(db);
  for (auto& letter : letters) {
    if (letter.OperatorId <= 0) continue;
    auto u = q.AdminUser();
    auto row = u.Where(u.ID.Eq(letter.OperatorId)).First();
    if (!row) {
      log::Warn("MailList GetUser err:{}", row.error().message);
      // A missing administrator costs only that letter its name; any other error ends the whole
      // call.
      if (orm::IsRecordNotFound(row.error())) continue;
      return std::unexpected(row.error());
    }
    letter.Sender = fmt::format("{}({})", row->UserName, letter.OperatorId);
  }
  return {};
}

Result<forms::EmailItem> AddEmails(const forms::EmailItemReq& req) {
  auto* db = InitDb();
  if (!db) return Fail("邮件存储不可用");
  std::lock_guard guard(lock);
  forms::EmailItem letter;
  if (req.Id > 0) {
    // Asked before Find, which sees only letters in memory: one already moved to the deleted
    // letters' file would otherwise be reported as not existing.
    if (db->Deleted(req.Id)) return Fail("邮件状态无法编辑");
    auto stored = db->Find(req.Id);
    if (!stored) return Fail("邮件不存在");
    if (stored->Status == kEmailSent || stored->Status == kEmailDeleted) return Fail("邮件状态无法编辑");
    letter = *stored;
  }
  CopyRequest(req, letter);
  if (auto ok = CheckLetter(letter); !ok) return std::unexpected(ok.error());
  std::int64_t now = LettersNow();
  if (req.Opt == "draft") {
    // Only a letter without a status can be saved as a draft, so a pending one cannot go back to
    // being a draft.
    if (!letter.Status.empty()) return Fail("邮件状态无法编辑");
    if (req.SendWay == 1) {
      letter.SendAt = now;
    } else if (req.SendAt.empty()) {
      // A draft may lack a time. The scan takes only letters whose Opt is "send", so the 0 is
      // never compared with the clock for it.
      letter.SendAt = 0;
    } else {
      auto at = ReadSendAt(req.SendAt);
      if (!at) return std::unexpected(at.error());
      letter.SendAt = *at;
    }
  } else if (req.SendWay == 1) {
    // The status is not set here: the letter is due from now on, and the next scan marks it sent.
    letter.SendAt = now;
  } else {
    if (req.SendAt.empty()) return Fail("发送时间不能为空");
    auto at = ReadSendAt(req.SendAt);
    if (!at) return std::unexpected(at.error());
    // 0 stands for "no time" in a stored draft, so a date that reads as 0 is refused like an empty
    // one.
    if (*at == 0) return Fail("发送时间不能为空");
    letter.SendAt = *at;
    letter.Status = std::string(forms::kEmailPending);
  }
  // An edited letter still carries its id and replaces the stored one; a new letter has id 0 and
  // gets its id here.
  auto id = db->Add(letter);
  if (!id) return std::unexpected(id.error());
  letter.Id = *id;
  // A letter sent at once is stored a second time (the counter advances again).
  if (req.Opt == "send" && req.SendWay == 1) (void)db->Add(letter);
  return letter;
}

Result<> DeleteEmail(std::int64_t id) {
  if (id <= 0) return Fail("ID不能为0");
  auto* db = InitDb();
  if (!db) return Fail("邮件存储不可用");
  std::lock_guard guard(lock);
  auto letter = db->Find(id);
  // A letter deleted before stays as it was deleted, with its operator.
  if (!letter || db->Deleted(id)) return {};
  letter->Status = std::string(kEmailDeleted);
  letter->Deleted = true;  // the scan skips it
  // Puts the marked copy back under its own id. The mark does not grow the letter, so a full store
  // still accepts deletions.
  if (auto added = db->Add(*letter); !added) {
    log::Error("emailDB Add err:{}", added.error().message);
    return std::unexpected(added.error());
  }
  return {};
}

std::vector<forms::EmailItem> TimerSendLetter() {
  std::vector<forms::EmailItem> sent;
  auto* db = InitDb();
  if (!db) return sent;
  {
    // Under the edits' lock: an edit works on a copy of the letter and would otherwise write
    // back the unsent state over this mark, and the letter would go out again.
    std::lock_guard guard(lock);
    // Read once, so the window test and the SentAt of all letters in this scan use the same
    // second.
    std::int64_t now = LettersNow();
    auto due = [now](const forms::EmailItem& l) {
      return !l.Deleted && l.Status != kEmailDeleted && l.Opt == "send" && l.SentAt == 0 && now - kDueWindowSeconds <= l.SendAt && l.SendAt <= now;
    };
    // Choosing and marking happen in one call under the store's mutex, and SentAt is no longer 0
    // afterwards, so the next scan skips the letter. The copies returned already carry the mark.
    sent = db->ChangeEach(due, [now](forms::EmailItem& l) {
      l.SentAt = now;
      l.Status = std::string(kEmailSent);
    });
  }
  // Logged after the lock is released, so writing the log does not hold up edits.
  for (const auto& letter : sent) log::Write(log::Level::Info, LetterText(letter), {{"from", "timerSendLetter"}});
  return sent;
}

void SetLetterClockForTest(std::function<std::int64_t()> now) { clock_for_test = std::move(now); }

// Frees the store, so pointers InitDb gave out earlier become invalid: no job or request may still
// be using one. Changes not yet saved are lost.
void ResetEmailDbForTest() {
  std::lock_guard guard(open_mu);
  email_db.reset();
}

}  // namespace plindor::gm_services
