#include "plindor/platform/spool/record_spool.hpp"

#include <sqlite3.h>
#include <sys/stat.h>

#include <fmt/format.h>

#include <limits>
#include <string_view>

namespace plindor::spool {

namespace {

// Every text is kept as bytes: length() then counts bytes, and nothing is re-encoded.
constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS records(row INTEGER PRIMARY KEY, ord INTEGER NOT NULL, subject BLOB NOT NULL, "
    "msg_id BLOB NOT NULL, body BLOB NOT NULL);"
    "CREATE INDEX IF NOT EXISTS records_order ON records(ord, row);";

struct Statement {
  sqlite3_stmt* s = nullptr;
  ~Statement() { sqlite3_finalize(s); }
};

std::string Column(sqlite3_stmt* s, int i) {
  const void* data = sqlite3_column_blob(s, i);
  int size = sqlite3_column_bytes(s, i);
  return data && size > 0 ? std::string(static_cast<const char*>(data), static_cast<std::size_t>(size)) : std::string();
}

bool BindBytes(sqlite3_stmt* s, int i, std::string_view v) {
  if (v.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) return false;
  return sqlite3_bind_blob(s, i, v.data(), static_cast<int>(v.size()), SQLITE_STATIC) == SQLITE_OK;
}

}  // namespace

Error RecordSpool::Failure(const char* what) const {
  int code = db_ ? sqlite3_extended_errcode(db_) : SQLITE_ERROR;
  std::string text = db_ ? sqlite3_errmsg(db_) : "out of memory";
  if ((code & 0xff) == SQLITE_BUSY || (code & 0xff) == SQLITE_LOCKED)
    text = "the file is held by another running back end";
  return Error(fmt::format("record spool {}: {} {}", path_, what, text), code);
}

Result<std::unique_ptr<RecordSpool>> RecordSpool::Open(const std::string& path, std::uint64_t max_bytes) {
  std::unique_ptr<RecordSpool> spool(new RecordSpool(path, max_bytes));
  // The spool's own lock serialises every use: the library's would be a second one.
  int opened = sqlite3_open_v2(path.c_str(), &spool->db_,
                               SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  if (opened != SQLITE_OK) return std::unexpected(spool->Failure("open"));
  ::chmod(path.c_str(), 0600);  // the log files beside it take the file's mode
  // Exclusive before WAL: the file's lock is held from the first write on, and no shared-memory
  // file is made. Synchronous NORMAL: a commit is in the log file before it returns, which a
  // killed process cannot lose; only a crash of the machine can take its last commits.
  const char* setup =
      "PRAGMA locking_mode=EXCLUSIVE; PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; "
      "BEGIN IMMEDIATE; COMMIT;";
  if (sqlite3_exec(spool->db_, setup, nullptr, nullptr, nullptr) != SQLITE_OK)
    return std::unexpected(spool->Failure("open"));
  if (sqlite3_exec(spool->db_, kSchema, nullptr, nullptr, nullptr) != SQLITE_OK)
    return std::unexpected(spool->Failure("open"));
  Statement st;
  const char* held =
      "SELECT COUNT(*), COALESCE(SUM(length(subject) + length(msg_id) + length(body)), 0), COALESCE(MAX(ord), 0) "
      "FROM records";
  if (sqlite3_prepare_v2(spool->db_, held, -1, &st.s, nullptr) != SQLITE_OK || sqlite3_step(st.s) != SQLITE_ROW)
    return std::unexpected(spool->Failure("read"));
  spool->records_ = static_cast<std::size_t>(sqlite3_column_int64(st.s, 0));
  spool->bytes_ = static_cast<std::uint64_t>(sqlite3_column_int64(st.s, 1));
  spool->opened_order_ = static_cast<std::uint64_t>(sqlite3_column_int64(st.s, 2));
  return spool;
}

RecordSpool::~RecordSpool() { sqlite3_close_v2(db_); }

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
  if (sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK)
    return std::unexpected(Failure("append"));
  Statement st;
  bool ok = sqlite3_prepare_v2(db_, "INSERT INTO records(ord, subject, msg_id, body) VALUES(?, ?, ?, ?)", -1, &st.s,
                               nullptr) == SQLITE_OK;
  for (std::size_t i = 0; ok && i < fit; ++i) {
    const SpooledRecord& r = records[i];
    ok = r.order <= static_cast<std::uint64_t>(std::numeric_limits<sqlite3_int64>::max()) &&
         sqlite3_bind_int64(st.s, 1, static_cast<sqlite3_int64>(r.order)) == SQLITE_OK &&
         BindBytes(st.s, 2, r.subject) && BindBytes(st.s, 3, r.msg_id) && BindBytes(st.s, 4, r.body) &&
         sqlite3_step(st.s) == SQLITE_DONE && sqlite3_reset(st.s) == SQLITE_OK;
  }
  if (!ok || sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
    Error e = Failure("append");
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    return std::unexpected(std::move(e));
  }
  records_ += fit;
  bytes_ = bytes;
  return fit;
}

Result<std::vector<SpooledRecord>> RecordSpool::Oldest(std::size_t max_records, std::size_t max_bytes) {
  std::lock_guard lock(mu_);
  std::vector<SpooledRecord> out;
  Statement st;
  if (sqlite3_prepare_v2(db_, "SELECT row, ord, subject, msg_id, body FROM records ORDER BY ord, row LIMIT ?", -1,
                         &st.s, nullptr) != SQLITE_OK ||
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
  if (sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK)
    return std::unexpected(Failure("remove"));
  Statement size, remove;
  const char* in = " FROM records WHERE row IN (SELECT value FROM json_each(?))";
  std::string size_sql =
      std::string("SELECT COUNT(*), COALESCE(SUM(length(subject) + length(msg_id) + length(body)), 0)") + in;
  std::string remove_sql = std::string("DELETE") + in;
  bool ok = sqlite3_prepare_v2(db_, size_sql.c_str(), -1, &size.s, nullptr) == SQLITE_OK &&
            sqlite3_bind_text(size.s, 1, keys.data(), static_cast<int>(keys.size()), SQLITE_STATIC) == SQLITE_OK &&
            sqlite3_step(size.s) == SQLITE_ROW;
  std::size_t removed = ok ? static_cast<std::size_t>(sqlite3_column_int64(size.s, 0)) : 0;
  std::uint64_t freed = ok ? static_cast<std::uint64_t>(sqlite3_column_int64(size.s, 1)) : 0;
  ok = ok && sqlite3_prepare_v2(db_, remove_sql.c_str(), -1, &remove.s, nullptr) == SQLITE_OK &&
       sqlite3_bind_text(remove.s, 1, keys.data(), static_cast<int>(keys.size()), SQLITE_STATIC) == SQLITE_OK &&
       sqlite3_step(remove.s) == SQLITE_DONE;
  if (!ok || sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
    Error e = Failure("remove");
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    return std::unexpected(std::move(e));
  }
  records_ -= std::min(removed, records_.load());
  bytes_ -= std::min(freed, bytes_.load());
  return {};
}

}  // namespace plindor::spool
