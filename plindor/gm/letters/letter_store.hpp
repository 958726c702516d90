// The letter store: letters by id in memory, an ordered id index and the next id, backed by one
// JSON file that is rewritten whole. The store is bounded in the letters it keeps and in their
// bytes; a deleted letter counts against neither: the next save moves it to the deleted letters'
// file beside (letter_archive.hpp), where the list still reads it. Thread-safe: one mutex guards
// map, index and counter; a save holds it while it encodes, not while it writes.
#pragma once

#include <absl/container/btree_map.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "plindor/forms/email.hpp"
#include "plindor/gm/letters/letter_archive.hpp"
#include "plindor/forms/shared.hpp"
#include "plindor/platform/error.hpp"

namespace plindor::filedb {

// What the store may keep: the file is rewritten every minute and the list pages through it.
// At 90 % of either bound the log says so, once each time the store reaches it. The deleted
// letters are bounded apart: memory holds each one's place in their file (some 50 bytes).
struct Bounds {
  std::size_t letters = 10'000;
  std::size_t bytes = 32 * 1024 * 1024;  // as counted by LetterBytes
  std::size_t deleted = 1'000'000;
};

// What a letter takes in the store: its texts and a fixed allowance for its numbers, keys and
// status (always one of a few short texts), so a letter's mark as deleted or sent never grows it.
std::size_t LetterBytes(const forms::EmailItem& letter);

class LetterStore {
 public:
  explicit LetterStore(std::string name, Bounds bounds = {})
      : bounds_(bounds), name_(std::move(name)), archive_(ArchivePathFor(name_)) {}

  // Reads the deleted letters' file, then the file at the configured path; a letter stored as
  // null is dropped, one in both files counts as deleted (it was deleted after the store's file
  // was last written), and the counter is kept above every id either file names. A file above
  // the bounds is read whole: nothing kept is lost, and new letters are refused until deletions
  // free room. When only the store's file fails, the store keeps what the deleted letters' file
  // gave.
  Result<> LoadDb();
  // Appends the letters deleted since the last save to the deleted letters' file, then writes
  // the others. A letter whose append failed stays in the store's file, marked deleted, for the
  // next save to move.
  Result<> SaveDb();
  // A letter with id 0 takes the counter, which then advances: one id per letter, never given
  // twice. Gives the id stored. Refuses a new letter once the store keeps its letters, and a
  // letter that would take the store past its bytes (a letter that does not grow is always taken
  // back); the refusal names the bound and says that deleting letters frees room. A deleted
  // letter is never replaced.
  Result<std::int64_t> Add(forms::EmailItem letter);
  // Takes the letter out of memory; one already in the deleted letters' file is back at the next
  // opening.
  Result<> Remove(std::int64_t id);
  // The letters in memory, highest id first.
  std::vector<forms::EmailItem> All() const;
  // A letter in memory: one moved to the deleted letters' file is read through ListPage.
  std::optional<forms::EmailItem> Find(std::int64_t id) const;
  // The id is stored and deleted, wherever it is kept.
  bool Deleted(std::int64_t id) const;
  // Changes a stored letter in place under the mutex; false when the id is not stored.
  bool Change(std::int64_t id, const std::function<void(forms::EmailItem&)>& change);
  // Changes every letter that `pick` chooses, highest id first, under the mutex; gives copies of
  // the changed letters.
  std::vector<forms::EmailItem> ChangeEach(const std::function<bool(const forms::EmailItem&)>& pick,
                                           const std::function<void(forms::EmailItem&)>& change);

  // One page of the list's order (forms::EmailBefore: pending letters first, then by id
  // descending) and the number of all letters, deleted ones included. Copies only the page's
  // letters, and reads the page's deleted ones from their file after releasing the store.
  struct Page {
    std::vector<forms::EmailItem> list;
    std::size_t total = 0;
  };
  Result<Page> ListPage(const forms::Paging& paging) const;

  // Every letter, deleted ones included.
  std::size_t Size() const;
  // What the bounds count: the letters not deleted, and their bytes.
  std::size_t Kept() const;
  std::size_t Bytes() const;
  // The letters that `pick` chooses.
  std::size_t Count(const std::function<bool(const forms::EmailItem&)>& pick) const;
  const Bounds& Limits() const { return bounds_; }
  std::int64_t AutoIncrement() const;
  const std::string& Name() const { return name_; }
  const std::string& ArchiveName() const { return archive_; }
  // The file's text as a save writes it: the letters in memory.
  std::string Encode() const;

 private:
  // What the index keeps of each letter: enough to cut a list page and to count the bytes
  // without reading the letters.
  struct Entry {
    std::size_t bytes = 0;
    bool pending = false;
    bool deleted = false;
    bool archived = false;  // only in the deleted letters' file, at `at`
    ArchivedAt at;
  };
  static Entry EntryOf(const forms::EmailItem& letter);
  forms::EmailItem* Stored(std::int64_t id);  // under mu_
  // Under mu_: takes an entry into the bounds' counts or out of them.
  void Count(const Entry& e);
  void Uncount(const Entry& e);
  // Under mu_: the warnings due now that the counts changed (at most one per bound and crossing),
  // for the caller to log once the mutex is released.
  std::vector<std::string> Crossings();
  std::string EncodeLocked() const;
  // Under save_mu_: moves the deleted letters in memory to their file.
  Result<> ArchiveDeleted();

  Bounds bounds_;
  std::int64_t ai_ = 1;
  absl::btree_map<std::int64_t, Entry> idx_;
  std::map<std::string, forms::EmailItem> data_;  // keys sort as text: "1", "10", "2"
  std::size_t kept_ = 0;                          // entries not deleted
  std::size_t bytes_ = 0;                         // the sum of their bytes
  bool near_letters_ = false;                     // at 90 % of a bound, and warned
  bool near_bytes_ = false;
  mutable std::mutex mu_;
  std::mutex save_mu_;  // saves write their files in the order they encoded them
  std::string name_;
  std::string archive_;
};

}  // namespace plindor::filedb
