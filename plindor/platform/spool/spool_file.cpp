#include "plindor/platform/spool/spool_file.hpp"

#include <fcntl.h>
#include <sqlite3.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <array>
#include <bit>
#include <cerrno>
#include <cstring>
#include <set>
#include <tuple>
#include <vector>

// Its own namespace: the sources are built in unity batches, where helpers of these names exist.
namespace plindor::spool::file_proof {

namespace {

constexpr std::string_view kSqliteMagic{"SQLite format 3\0", 16};
constexpr std::size_t kHeaderBytes = 100;

Error Refused(const std::string& path, std::string_view what) {
  return Error(fmt::format("record spool {}: {}, not a spool this back end made; it is left as it is (name another "
                           "file, or move this one away)",
                           path, what));
}

Error Failed(const std::string& path, const char* what, int err) {
  return Error(fmt::format("record spool {}: {} {}", path, what, std::strerror(err)), err);
}

bool Exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

// An SQLite file name as a URI: every byte but the unreserved ones and '/' percent-encoded.
std::string FileUri(const std::string& path) {
  std::string out = "file:";
  for (unsigned char c : path) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (plain || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') out += static_cast<char>(c);
    else out += fmt::format("%{:02X}", c);
  }
  return out;
}

struct Db {
  sqlite3* db = nullptr;
  ~Db() { sqlite3_close_v2(db); }
};

struct Statement {
  sqlite3_stmt* s = nullptr;
  ~Statement() { sqlite3_finalize(s); }
};

std::string Text(sqlite3_stmt* s, int i) {
  const unsigned char* t = sqlite3_column_text(s, i);
  return t ? reinterpret_cast<const char*>(t) : "";
}

using SchemaRow = std::tuple<std::string, std::string, std::string, std::string>;  // type, name, table, sql

// What a spool's file holds besides its records; the identity table came after the release before.
const std::set<SchemaRow>& SpoolSchema() {
  static const std::set<SchemaRow> rows = {
      {"table", "records", "records", std::string("CREATE TABLE ") + kRecordsTable},
      {"index", "records_order", "records", std::string("CREATE INDEX ") + kRecordsIndex},
      {"table", "spool", "spool", std::string("CREATE TABLE ") + kIdentityTable},
  };
  return rows;
}

// The file read through the library without a write: with its log when there is one (read under
// the file's own exclusive lock, and left as it is at the close), else as an unchanging file, so
// that no log is made beside it.
Result<SpoolFile> ReadSchema(const std::string& path) {
  const bool log = Exists(path + "-wal");
  Db d;
  std::string uri = FileUri(path) + (log ? "" : "?immutable=1");
  if (sqlite3_open_v2(uri.c_str(), &d.db, (log ? SQLITE_OPEN_READWRITE : SQLITE_OPEN_READONLY) | SQLITE_OPEN_URI,
                      nullptr) != SQLITE_OK)
    return std::unexpected(Error(fmt::format("record spool {}: open {}", path, sqlite3_errmsg(d.db))));
  sqlite3_db_config(d.db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
  sqlite3_exec(d.db, "PRAGMA query_only=1; PRAGMA locking_mode=EXCLUSIVE", nullptr, nullptr, nullptr);
  Statement id, schema;
  if (sqlite3_prepare_v2(d.db, "PRAGMA application_id", -1, &id.s, nullptr) != SQLITE_OK ||
      sqlite3_step(id.s) != SQLITE_ROW) {
    int code = sqlite3_extended_errcode(d.db) & 0xff;
    if (code == SQLITE_BUSY || code == SQLITE_LOCKED)
      return std::unexpected(Error(fmt::format("record spool {}: the file is held by another process", path), code));
    return std::unexpected(Refused(path, fmt::format("an SQLite file that cannot be read ({})", sqlite3_errmsg(d.db))));
  }
  if (sqlite3_column_int(id.s, 0) == kSpoolApplicationId) return SpoolFile::kStamped;
  if (sqlite3_column_int(id.s, 0) != 0)
    return std::unexpected(Refused(path, "an SQLite database of another program (its application id)"));
  if (sqlite3_prepare_v2(d.db, "SELECT type, name, tbl_name, sql FROM sqlite_master", -1, &schema.s, nullptr) !=
      SQLITE_OK)
    return std::unexpected(Refused(path, "an SQLite file that cannot be read"));
  bool records = false;
  int step = SQLITE_ROW;
  while ((step = sqlite3_step(schema.s)) == SQLITE_ROW) {
    SchemaRow row{Text(schema.s, 0), Text(schema.s, 1), Text(schema.s, 2), Text(schema.s, 3)};
    if (!SpoolSchema().contains(row))
      return std::unexpected(Refused(path, fmt::format("an SQLite database with {} {} a spool has not",
                                                       std::get<0>(row), std::get<1>(row))));
    records = records || std::get<1>(row) == "records";
  }
  if (step != SQLITE_DONE) return std::unexpected(Refused(path, "an SQLite file that cannot be read"));
  if (!records) return std::unexpected(Refused(path, "an SQLite database without a spool's records"));
  return SpoolFile::kOfBefore;
}

void SyncFolder(const std::string& path) {
  std::size_t slash = path.rfind('/');
  std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// The temporary file and what the library made beside it.
void RemoveMade(const std::string& temp) {
  for (const char* suffix : {"", "-journal", "-wal"}) ::unlink((temp + suffix).c_str());
}

bool Exec(sqlite3* db, const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

}  // namespace

Result<SpoolFile> Prove(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    if (errno != ENOENT) return std::unexpected(Failed(path, "open", errno));
    // A log without its file would be read into a fresh one.
    for (const char* suffix : {"-wal", "-journal"})
      if (Exists(path + suffix))
        return std::unexpected(Refused(path, fmt::format("no file, but a log {}{} beside it", path, suffix)));
    return SpoolFile::kNone;
  }
  struct stat st {};
  std::array<unsigned char, kHeaderBytes> header{};
  const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  const bool read = regular && ::pread(fd, header.data(), header.size(), 0) == static_cast<ssize_t>(header.size());
  ::close(fd);
  if (!regular) return std::unexpected(Refused(path, "not a regular file"));
  if (st.st_size == 0) return std::unexpected(Refused(path, "an empty file"));
  if (!read || std::memcmp(header.data(), kSqliteMagic.data(), kSqliteMagic.size()) != 0)
    return std::unexpected(Refused(path, "not an SQLite file"));
  // The header's application id: a big-endian 32-bit signed integer at offset 68.
  const auto id = std::bit_cast<std::int32_t>(std::uint32_t{header[68]} << 24 | std::uint32_t{header[69]} << 16 |
                                              std::uint32_t{header[70]} << 8 | header[71]);
  if (id == kSpoolApplicationId) return SpoolFile::kStamped;
  if (id != 0) return std::unexpected(Refused(path, "an SQLite database of another program (its application id)"));
  // Every spool is in WAL mode from its first write; a file that is not was never one, and the
  // library is not let near it (it would roll a journal left beside it back into it).
  if (header[18] != 2 || header[19] != 2) return std::unexpected(Refused(path, "an SQLite database not in WAL mode"));
  return ReadSchema(path);
}

Result<> Move(const std::string& from, const std::string& to) {
  int moved = ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE);
  if (moved != 0 && (errno == EINVAL || errno == ENOSYS)) {
    // A file system without the flag: a link fails as well when the name is taken.
    moved = ::link(from.c_str(), to.c_str());
    if (moved == 0) ::unlink(from.c_str());
  }
  if (moved != 0) return std::unexpected(Failed(to, "make", errno));
  SyncFolder(to);
  return {};
}

Result<> Make(const std::string& path) {
  std::vector<char> name(path.begin(), path.end());
  for (char c : std::string_view("-new.XXXXXX")) name.push_back(c);
  name.push_back('\0');
  int fd = ::mkostemp(name.data(), O_CLOEXEC);  // owner-only, which the log files beside it take
  if (fd < 0) return std::unexpected(Failed(path, "make", errno));
  ::close(fd);
  const std::string temp(name.data());
  Db d;
  std::uint64_t identity = 0;
  sqlite3_randomness(sizeof identity, &identity);
  identity |= 1;  // 0 names no file
  // One commit in the file itself, stamp and tables together; WAL mode from then on.
  const std::string make = fmt::format(
      "PRAGMA application_id={}; BEGIN IMMEDIATE; CREATE TABLE {}; CREATE INDEX {}; CREATE TABLE {};", kSpoolApplicationId,
      kRecordsTable, kRecordsIndex, kIdentityTable);
  Statement insert, mode;
  bool made = sqlite3_open_v2(temp.c_str(), &d.db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) == SQLITE_OK &&
              Exec(d.db, make.c_str()) &&
              sqlite3_prepare_v2(d.db, "INSERT INTO spool(identity) VALUES(?)", -1, &insert.s, nullptr) == SQLITE_OK &&
              sqlite3_bind_int64(insert.s, 1, static_cast<sqlite3_int64>(identity)) == SQLITE_OK &&
              sqlite3_step(insert.s) == SQLITE_DONE && Exec(d.db, "COMMIT") &&
              sqlite3_prepare_v2(d.db, "PRAGMA journal_mode=WAL", -1, &mode.s, nullptr) == SQLITE_OK &&
              sqlite3_step(mode.s) == SQLITE_ROW && std::string_view(Text(mode.s, 0)) == "wal";
  const std::string failure = made ? "" : sqlite3_errmsg(d.db);
  const int code = made ? 0 : sqlite3_extended_errcode(d.db);
  sqlite3_finalize(insert.s);
  sqlite3_finalize(mode.s);
  insert.s = mode.s = nullptr;
  if (sqlite3_close(d.db) != SQLITE_OK) made = false;
  d.db = nullptr;
  if (!made) {
    RemoveMade(temp);
    return std::unexpected(
        Error(fmt::format("record spool {}: make {}", path, failure.empty() ? "close" : failure), code));
  }
  if (auto moved = Move(temp, path); !moved) {
    RemoveMade(temp);
    return moved;
  }
  return {};
}

}  // namespace plindor::spool::file_proof

namespace plindor::spool {

Result<SpoolFile> ProveSpoolFile(const std::string& path) { return file_proof::Prove(path); }
Result<> MakeSpoolFile(const std::string& path) { return file_proof::Make(path); }
Result<> MoveIntoPlace(const std::string& from, const std::string& to) { return file_proof::Move(from, to); }

}  // namespace plindor::spool
