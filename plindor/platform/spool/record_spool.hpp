// Records kept on disk until they can be sent: an SQLite file in WAL mode, each append committed
// before it returns, so a record appended survives the process being killed. Read back oldest
// first by the order each was given, removed once sent: removing needs no free room (rows the
// file can't delete are marked sent in a small file made beforehand, and deleted later), and once
// empty the spool starts a fresh file, which gives its room back. Bounded by the bytes of its
// records; the marks name the file they were made for, and marks beside any other file are
// cleared, never applied. The file takes the lock of its one user for the life of the spool, so
// a second process gets an error instead of sending the same records. Thread-safe: one lock,
// which guards the files' own reads and writes.
#pragma once

#include "plindor/platform/error.hpp"
#include "plindor/platform/spool/sent_marks.hpp"
#include "plindor/platform/spool/spool_file.hpp"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

struct sqlite3;

namespace plindor::spool {

struct SpooledRecord {
  std::int64_t row = 0;     // the spool's own key: set when read back, ignored on append
  std::uint64_t order = 0;  // read back in this order, then in the order appended
  std::string subject, msg_id, body;

  std::size_t Bytes() const { return subject.size() + msg_id.size() + body.size(); }
};

class RecordSpool {
 public:
  // Makes the file when it is not there (owner-only). A file that does not prove to be a spool
  // (spool_file.hpp), or marks beside it that are not a spool's, are refused before anything is
  // written to either. The error names the path.
  // A clean close leaves the one file: its log folded in, and no mark of rows sent left to delete.
  static Result<std::unique_ptr<RecordSpool>> Open(const std::string& path, std::uint64_t max_bytes);
  ~RecordSpool();  // Close
  RecordSpool(const RecordSpool&) = delete;
  RecordSpool& operator=(const RecordSpool&) = delete;

  // Appends the records in one commit, as many from the front as fit in the bound; returns how
  // many that was (the rest were not written).
  Result<std::size_t> Append(std::span<const SpooledRecord> records);
  // The oldest records: at most `max_records`, and no more bytes than `max_bytes` past the first.
  Result<std::vector<SpooledRecord>> Oldest(std::size_t max_records, std::size_t max_bytes);
  // Once they are gone from the file, or marked sent when the file has no room to delete them.
  Result<> Remove(std::span<const std::int64_t> rows);

  // The clean close: rows marked sent deleted when there is room, the log folded into the file and
  // removed, the file closed. Every later use fails.
  void Close();
  bool closed() const { return closed_.load(); }

  std::size_t records() const { return records_.load(); }
  std::uint64_t bytes() const { return bytes_.load(); }
  std::uint64_t max_bytes() const { return max_bytes_; }
  // The highest order held when the spool was opened (0 when empty): a new process's orders go
  // after it.
  std::uint64_t opened_order() const { return opened_order_; }
  const std::string& path() const { return path_; }

 private:
  RecordSpool(std::string path, std::uint64_t max_bytes)
      : path_(std::move(path)), max_bytes_(max_bytes), marks_(path_ + "-sent") {}
  Error Failure(const char* what) const;
  // The file proved the spool's own, or made when there is none: what was found.
  Result<SpoolFile> Claim();
  // Opens the claimed file and takes its lock; closed again on failure.
  Result<> OpenFile();
  // Reads the file's identity, or gives it one and the stamp while there is room (a file of
  // before had neither).
  void TakeIdentity();
  // The rows the file of marks holds, marked again in memory and deleted when there is room.
  Result<> LoadMarks();
  // The file opened again after a failed fresh start (room came back).
  Result<> Reopened();
  // Reopened, unless the spool was closed.
  Result<> Usable();
  Result<> DeleteRows(const std::string& keys);
  Result<> MarkSent(const std::string& keys);
  // The rows marked sent, deleted when the file has room again.
  void DeleteMarked();
  // Once the spool holds nothing: its log folded in and cut, and a large file made afresh.
  void GiveRoomBack();
  void Renew();
  bool Exec(const char* sql);

  const std::string path_;
  const std::uint64_t max_bytes_;
  std::uint64_t opened_order_ = 0;
  std::mutex mu_;
  sqlite3* db_ = nullptr;
  SentMarks marks_;
  // The file's own, never 0; 0 while a file of before has none (no room to give it one).
  std::uint64_t identity_ = 0;
  // Set while the file is made afresh: the marks beside the new file are those of the one removed.
  bool renewing_ = false;
  std::atomic<bool> closed_{false};
  std::int64_t next_row_ = 1;  // keys are never used twice, so a range marked sent holds no later row
  std::atomic<std::size_t> records_{0};
  std::atomic<std::uint64_t> bytes_{0};
};

}  // namespace plindor::spool
