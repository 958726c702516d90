#include "plindor/platform/spool/record_spool.hpp"

#include "plindor/platform/log/log.hpp"
#include "plindor/platform/narrow.hpp"
#include "plindor/platform/spool/spool_file.hpp"

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <limits>
#include <string_view>
#include <utility>

namespace plindor::spool {

namespace {

// On a file proved the spool's own; its tables are there already but in a file of before that
// was given none yet.
const std::string& Schema() {
  static const std::string schema =
      fmt::format("CREATE TABLE IF NOT EXISTS {}; CREATE INDEX IF NOT EXISTS {};", kRecordsTable, kRecordsIndex);
  return schema;
}

// The log is cut back to this at each checkpoint rather than to nothing: its room is used again
// from the start, and the file stays small.
constexpr const char* kSetup =
    "PRAGMA locking_mode=EXCLUSIVE; PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; "
    "PRAGMA journal_size_limit=4194304; PRAGMA temp_store=MEMORY; BEGIN IMMEDIATE; COMMIT;";
// Rows sent but not deleted yet: held in memory, where marking them needs no room on disk.
constexpr const char* kMarked = "CREATE TEMP TABLE IF NOT EXISTS sent(row INTEGER PRIMARY KEY);";
// An emptied file larger than this is made afresh.
constexpr off_t kSmallFile = 1 << 20;

struct Statement {
  sqlite3_stmt* s = nullptr;
  ~Statement() { sqlite3_finalize(s); }
};

std::string Column(sqlite3_stmt* s, int i) {
  const void* data = sqlite3_column_blob(s, i);
  int size = sqlite3_column_bytes(s, i);
  return data && size > 0 ? std::string(static_cast<const char*>(data), static_cast<std::size_t>(size)) : std::string();
}

// Bind as SQLite's int length holds them; false for longer ones, which are never cut.
bool BindBytes(sqlite3_stmt* s, int i, std::string_view v) {
  auto length = Narrow<int>(v.size());
  return length && sqlite3_bind_blob(s, i, v.data(), *length, SQLITE_STATIC) == SQLITE_OK;
}

// As a text: the JSON functions take no blob.
bool BindText(sqlite3_stmt* s, int i, std::string_view v) {
  auto length = Narrow<int>(v.size());
  return length && sqlite3_bind_text(s, i, v.data(), *length, SQLITE_STATIC) == SQLITE_OK;
}

// One statement's single row of whole numbers.
bool ReadRow(sqlite3* db, const char* sql, std::initializer_list<sqlite3_int64*> out) {
  Statement st;
  if (sqlite3_prepare_v2(db, sql, -1, &st.s, nullptr) != SQLITE_OK || sqlite3_step(st.s) != SQLITE_ROW) return false;
  int i = 0;
  for (sqlite3_int64* v : out) *v = sqlite3_column_int64(st.s, i++);
  return true;
}

bool Bound(sqlite3* db, const char* sql, const std::string& keys) {
  Statement st;
  return sqlite3_prepare_v2(db, sql, -1, &st.s, nullptr) == SQLITE_OK && BindText(st.s, 1, keys) &&
         sqlite3_step(st.s) == SQLITE_DONE;
}

}  // namespace

Error RecordSpool::Failure(const char* what) const {
  int code = db_ ? sqlite3_extended_errcode(db_) : SQLITE_NOMEM;
  std::string text = db_ ? sqlite3_errmsg(db_) : "out of memory";
  if ((code & 0xff) == SQLITE_BUSY || (code & 0xff) == SQLITE_LOCKED)
    text = "the file is held by another running back end";
  return Error(fmt::format("record spool {}: {} {}", path_, what, text), code);
}

bool RecordSpool::Exec(const char* sql) { return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

Result<> RecordSpool::OpenFile() {
  // The spool's own lock serialises every use: the library's would be a second one. Never made
  // here: a file the library made would be one that proves nothing.
  int opened = sqlite3_open_v2(path_.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
  // Exclusive before WAL: the file's lock is held from the first write on, and no shared-memory
  // file is made. Synchronous NORMAL: a commit is in the log file before it returns, which a
  // killed process cannot lose; only a crash of the machine can take its last commits.
  if (opened != SQLITE_OK || !Exec(kSetup) || !Exec(Schema().c_str()) || !Exec(kMarked)) {
    Error e = Failure("open");
    sqlite3_close_v2(db_);
    db_ = nullptr;
    return std::unexpected(std::move(e));
  }
  TakeIdentity();
  Exec("PRAGMA wal_checkpoint(TRUNCATE)");  // a full disk opens too: the log is folded in later
  return {};
}

void RecordSpool::TakeIdentity() {
  identity_ = 0;
  sqlite3_int64 id = 0, stamp = 0;
  const bool stamped = ReadRow(db_, "PRAGMA application_id", {&stamp}) && stamp == kSpoolApplicationId;
  if (ReadRow(db_, "SELECT identity FROM spool", {&id}) && id != 0) {
    identity_ = static_cast<std::uint64_t>(id);
    if (stamped) return;
  }
  // A file of before: its identity (when it has none) and the stamp, in one commit.
  std::uint64_t made = identity_;
  if (made == 0) {
    sqlite3_randomness(sizeof made, &made);
    made |= 1;  // 0 names no file
  }
  const std::string create = fmt::format("CREATE TABLE IF NOT EXISTS {}", kIdentityTable);
  const std::string stamp_it = fmt::format("PRAGMA application_id={}", kSpoolApplicationId);
  Statement st;
  if (Exec("BEGIN IMMEDIATE") &&
      (identity_ != 0 ||
       (Exec(create.c_str()) &&
        sqlite3_prepare_v2(db_, "INSERT INTO spool(identity) VALUES(?)", -1, &st.s, nullptr) == SQLITE_OK &&
        sqlite3_bind_int64(st.s, 1, static_cast<sqlite3_int64>(made)) == SQLITE_OK &&
        sqlite3_step(st.s) == SQLITE_DONE)) &&
      Exec(stamp_it.c_str()) && Exec("COMMIT")) {
    identity_ = made;
    return;
  }
  // No room: the file works without, proved by its tables, its rows marked sent only until it closes.
  Exec("ROLLBACK");
}

Result<SpoolFile> RecordSpool::Claim() {
  auto file = ProveSpoolFile(path_);
  if (file && *file == SpoolFile::kNone)
    if (auto made = MakeSpoolFile(path_); !made) return std::unexpected(made.error());
  return file;
}

Result<std::unique_ptr<RecordSpool>> RecordSpool::Open(const std::string& path, std::uint64_t max_bytes) {
  std::unique_ptr<RecordSpool> spool(new RecordSpool(path, max_bytes));
  // Both files proved before either is written to, made owner-only or removed.
  if (auto marks = SentMarks::Prove(spool->marks_.path()); !marks) return std::unexpected(marks.error());
  auto file = spool->Claim();
  if (!file) return std::unexpected(file.error());
  const bool existed = *file != SpoolFile::kNone;
  if (auto opened = spool->OpenFile(); !opened) return std::unexpected(opened.error());
  // Only a file that proved to be a spool, and is held now, is made owner-only.
  if (existed) {
    ::chmod(path.c_str(), 0600);
    ::chmod((path + "-wal").c_str(), 0600);
  }
  if (auto loaded = spool->LoadMarks(); !loaded) return std::unexpected(loaded.error());
  sqlite3* db = spool->db_;
  sqlite3_int64 count = 0, bytes = 0, order = 0, last = 0;
  if (!ReadRow(db,
               "SELECT COUNT(*), COALESCE(SUM(length(subject) + length(msg_id) + length(body)), 0) FROM records "
               "WHERE row NOT IN (SELECT row FROM temp.sent)",
               {&count, &bytes}) ||
      !ReadRow(db, "SELECT COALESCE(MAX(ord), 0), COALESCE(MAX(row), 0) FROM records", {&order, &last}))
    return std::unexpected(spool->Failure("read"));
  spool->records_ = static_cast<std::size_t>(count);
  spool->bytes_ = static_cast<std::uint64_t>(bytes);
  spool->opened_order_ = static_cast<std::uint64_t>(order);
  spool->next_row_ = std::max<std::int64_t>(spool->next_row_, last + 1);
  if (count == 0) {
    std::lock_guard lock(spool->mu_);
    spool->GiveRoomBack();
  }
  return spool;
}

RecordSpool::~RecordSpool() { Close(); }

void RecordSpool::Close() {
  std::lock_guard lock(mu_);
  if (closed_.exchange(true)) return;
  if (db_) {
    DeleteMarked();
    if (records_ == 0) GiveRoomBack();
  }
  // A file made afresh that could not be made: the marks were of the one removed.
  const bool unopened = !db_;
  if (db_) {
    // The library folds the log into the file and removes it as the file closes.
    Exec("PRAGMA wal_checkpoint(TRUNCATE)");
    sqlite3_close_v2(db_);
    db_ = nullptr;
  }
  struct stat st {};
  const bool none = ::lstat(path_.c_str(), &st) != 0 && errno == ENOENT;
  if (unopened && marks_.opened() && none) (void)marks_.Write({}, 0);
  marks_.Close();
}

Result<> RecordSpool::Usable() {
  if (closed_) return std::unexpected(Error(fmt::format("record spool {}: closed", path_)));
  return Reopened();
}

Result<> RecordSpool::LoadMarks() {
  // Without the file of marks the spool works as ever; removing then needs room until it is made.
  if (!marks_.opened() && !marks_.Open()) return {};
  const bool made_afresh = std::exchange(renewing_, false);
  if (!marks_.ranges().empty() && (marks_.identity() == 0 || marks_.identity() != identity_)) {
    // Not this file's (another file's, one removed, or one of before, which named none): applied,
    // they would drop rows of this one never sent. Ignored, at worst a row of this one that was
    // sent is sent again, and the stream's duplicate window keeps it once.
    if (!made_afresh)
      log::Warn("record spool {}: {} marks rows sent {}; they are not applied here, and the marks are cleared", path_,
                marks_.path(), marks_.identity() == 0 ? "without naming their spool file" : "in another spool file");
    (void)marks_.Write({}, identity_);
    return {};
  }
  for (const RowRange& r : marks_.ranges()) {
    Statement st;
    if (sqlite3_prepare_v2(db_, "INSERT OR IGNORE INTO temp.sent SELECT row FROM records WHERE row BETWEEN ? AND ?", -1,
                           &st.s, nullptr) != SQLITE_OK ||
        sqlite3_bind_int64(st.s, 1, r.first) != SQLITE_OK || sqlite3_bind_int64(st.s, 2, r.second) != SQLITE_OK ||
        sqlite3_step(st.s) != SQLITE_DONE)
      return std::unexpected(Failure("read"));
    next_row_ = std::max<std::int64_t>(next_row_, r.second + 1);
  }
  DeleteMarked();
  return {};
}

Result<> RecordSpool::Reopened() {
  if (db_) return {};
  if (auto claimed = Claim(); !claimed) return std::unexpected(claimed.error());
  if (auto opened = OpenFile(); !opened) return opened;
  // A fresh file holds nothing marked, and the marks are cleared; an old one that could not be
  // removed has all it holds marked sent.
  if (auto loaded = LoadMarks(); !loaded) {
    sqlite3_close_v2(db_);
    db_ = nullptr;
    return loaded;
  }
  return {};
}

void RecordSpool::DeleteMarked() {
  sqlite3_int64 marked = 0;
  if (!ReadRow(db_, "SELECT COUNT(*) FROM temp.sent", {&marked}) || marked == 0) {
    if (!marks_.ranges().empty() && marked == 0) (void)marks_.Write({}, identity_);
    return;
  }
  if (Exec("BEGIN IMMEDIATE") && Exec("DELETE FROM records WHERE row IN (SELECT row FROM temp.sent)") &&
      Exec("COMMIT")) {
    Exec("DELETE FROM temp.sent");
    (void)marks_.Write({}, identity_);  // should this fail, its ranges hold only keys that are gone for good
    return;
  }
  Exec("ROLLBACK");
}

Result<> RecordSpool::DeleteRows(const std::string& keys) {
  if (Exec("BEGIN IMMEDIATE") &&
      Bound(db_, "DELETE FROM records WHERE row IN (SELECT value FROM json_each(?))",
            keys) &&
      Exec("COMMIT"))
    return {};
  Error e = Failure("remove");
  Exec("ROLLBACK");
  return std::unexpected(std::move(e));
}

Result<> RecordSpool::MarkSent(const std::string& keys) {
  if (!Bound(db_,
             "INSERT OR IGNORE INTO temp.sent SELECT row FROM records WHERE row IN (SELECT value FROM json_each(?))",
             keys))
    return std::unexpected(Failure("mark"));
  // Ranges of marked keys with no live row between them: a key between that is not in the file
  // now never will be, as keys are not used twice.
  std::vector<RowRange> ranges;
  Statement st;
  if (sqlite3_prepare_v2(db_,
                         "SELECT row, row IN (SELECT row FROM temp.sent) FROM records WHERE row BETWEEN "
                         "(SELECT MIN(row) FROM temp.sent) AND (SELECT MAX(row) FROM temp.sent) ORDER BY row",
                         -1, &st.s, nullptr) != SQLITE_OK)
    return std::unexpected(Failure("mark"));
  bool open = false;
  int step = SQLITE_ROW;
  while ((step = sqlite3_step(st.s)) == SQLITE_ROW) {
    std::int64_t row = sqlite3_column_int64(st.s, 0);
    bool marked = sqlite3_column_int(st.s, 1) != 0;
    if (marked && open) ranges.back().second = row;
    else if (marked) ranges.emplace_back(row, row);
    open = marked;
  }
  Result<> written = step == SQLITE_DONE ? Result<>{} : std::unexpected(Failure("mark"));
  if (written && !marks_.opened()) written = marks_.Open();
  if (written) written = marks_.Write(std::move(ranges), identity_);
  if (!written) {
    // Not on disk: these rows are not marked after all.
    Bound(db_, "DELETE FROM temp.sent WHERE row IN (SELECT value FROM json_each(?))", keys);
    return written;
  }
  return {};
}

void RecordSpool::GiveRoomBack() {
  if (!db_) return;
  sqlite3_int64 marked = 0;
  struct stat st {};
  if (ReadRow(db_, "SELECT COUNT(*) FROM temp.sent", {&marked}) && marked == 0 &&
      Exec("PRAGMA wal_checkpoint(TRUNCATE)") && ::stat(path_.c_str(), &st) == 0 && st.st_size <= kSmallFile)
    return;
  Renew();
}

void RecordSpool::Renew() {
  // Every key used so far marked first: were the process to end between the steps below, the
  // next start finds either the old file with all of it sent, or none.
  if (!marks_.opened() && !marks_.Open()) return;
  if (next_row_ > 1 && !marks_.Write({{1, next_row_ - 1}}, identity_)) return;
  sqlite3_close_v2(db_);
  db_ = nullptr;
  renewing_ = true;
  // The log first: a log left beside a fresh file would be read into it.
  ::unlink((path_ + "-wal").c_str());
  ::unlink((path_ + "-shm").c_str());
  ::unlink(path_.c_str());
  (void)Reopened();  // when there is no room for even a fresh file, the next append tries again
}

Result<std::size_t> RecordSpool::Append(std::span<const SpooledRecord> records) {
  std::lock_guard lock(mu_);
  std::uint64_t bytes = bytes_.load();
  std::size_t fit = 0;
  for (const SpooledRecord& r : records) {
    if (r.Bytes() > max_bytes_ || bytes > max_bytes_ - r.Bytes()) break;
    bytes += r.Bytes();
    ++fit;
  }
  if (fit == 0) return 0;
  if (auto open = Usable(); !open) return std::unexpected(open.error());
  if (!Exec("BEGIN IMMEDIATE")) return std::unexpected(Failure("append"));
  Statement st;
  bool ok = sqlite3_prepare_v2(db_, "INSERT INTO records(row, ord, subject, msg_id, body) VALUES(?, ?, ?, ?, ?)", -1,
                               &st.s, nullptr) == SQLITE_OK;
  for (std::size_t i = 0; ok && i < fit; ++i) {
    const SpooledRecord& r = records[i];
    ok = r.order <= static_cast<std::uint64_t>(std::numeric_limits<sqlite3_int64>::max()) &&
         sqlite3_bind_int64(st.s, 1, next_row_ + static_cast<sqlite3_int64>(i)) == SQLITE_OK &&
         sqlite3_bind_int64(st.s, 2, static_cast<sqlite3_int64>(r.order)) == SQLITE_OK &&
         BindBytes(st.s, 3, r.subject) && BindBytes(st.s, 4, r.msg_id) && BindBytes(st.s, 5, r.body) &&
         sqlite3_step(st.s) == SQLITE_DONE && sqlite3_reset(st.s) == SQLITE_OK;
  }
  if (!ok || !Exec("COMMIT")) {
    Error e = Failure("append");
    Exec("ROLLBACK");
    return std::unexpected(std::move(e));
  }
  next_row_ += static_cast<std::int64_t>(fit);
  records_ += fit;
  bytes_ = bytes;
  return fit;
}

Result<std::vector<SpooledRecord>> RecordSpool::Oldest(std::size_t max_records, std::size_t max_bytes) {
  std::lock_guard lock(mu_);
  std::vector<SpooledRecord> out;
  if (auto open = Usable(); !open) return std::unexpected(open.error());
  Statement st;
  if (sqlite3_prepare_v2(db_,
                         "SELECT row, ord, subject, msg_id, body FROM records WHERE row NOT IN (SELECT row FROM "
                         "temp.sent) ORDER BY ord, row LIMIT ?",
                         -1, &st.s, nullptr) != SQLITE_OK ||
      sqlite3_bind_int64(st.s, 1, static_cast<sqlite3_int64>(std::min<std::size_t>(max_records, 1u << 20))) !=
          SQLITE_OK)
    return std::unexpected(Failure("read"));
  std::size_t bytes = 0;
  int step = SQLITE_ROW;
  while ((step = sqlite3_step(st.s)) == SQLITE_ROW) {
    SpooledRecord r{.row = sqlite3_column_int64(st.s, 0),
                    .order = static_cast<std::uint64_t>(sqlite3_column_int64(st.s, 1)),
                    .subject = Column(st.s, 2),
                    .msg_id = Column(st.s, 3),
                    .body = Column(st.s, 4)};
    if (!out.empty() && r.Bytes() > max_bytes - std::min(max_bytes, bytes)) break;
    bytes += r.Bytes();
    out.push_back(std::move(r));
  }
  if (step != SQLITE_ROW && step != SQLITE_DONE) return std::unexpected(Failure("read"));
  return out;
}

Result<> RecordSpool::Remove(std::span<const std::int64_t> rows) {
  if (rows.empty()) return {};
  // One statement for them all, the keys bound as one JSON array.
  std::string keys = "[";
  for (std::int64_t row : rows) fmt::format_to(std::back_inserter(keys), "{}{}", keys.size() > 1 ? "," : "", row);
  keys += ']';
  std::lock_guard lock(mu_);
  if (auto open = Usable(); !open) return std::unexpected(open.error());
  // Rows marked already count no more.
  std::size_t removed = 0;
  std::uint64_t freed = 0;
  {
    // Finished before the delete: a read left open would keep every checkpoint from ending, and
    // the log would grow by each page deleted.
    Statement size;
    bool ok = sqlite3_prepare_v2(db_,
                                 "SELECT COUNT(*), COALESCE(SUM(length(subject) + length(msg_id) + length(body)), 0) "
                                 "FROM records WHERE row IN (SELECT value FROM json_each(?)) AND row NOT IN (SELECT "
                                 "row FROM temp.sent)",
                                 -1, &size.s, nullptr) == SQLITE_OK &&
              BindText(size.s, 1, keys) &&
              sqlite3_step(size.s) == SQLITE_ROW;
    if (!ok) return std::unexpected(Failure("remove"));
    removed = static_cast<std::size_t>(sqlite3_column_int64(size.s, 0));
    freed = static_cast<std::uint64_t>(sqlite3_column_int64(size.s, 1));
  }
  if (auto deleted = DeleteRows(keys); deleted) {
    DeleteMarked();
  } else if (auto marked = MarkSent(keys); !marked) {
    // Deleting needs room in the log; marking needs none, but failed too.
    return std::unexpected(
        Error(fmt::format("{}; nor could they be marked sent: {}", deleted.error().message, marked.error().message),
              deleted.error().code));
  }
  records_ -= std::min(removed, records_.load());
  bytes_ -= std::min(freed, bytes_.load());
  if (records_ == 0) GiveRoomBack();
  return {};
}

}  // namespace plindor::spool
