// The letter store: letters by id in memory, an ordered id index and the next id, backed by one
// JSON file that is rewritten whole. The store is bounded in letters and in bytes. Thread-safe:
// one mutex guards map, index and counter; a save holds it while it encodes, not while it writes.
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
#include "plindor/forms/shared.hpp"
#include "plindor/platform/error.hpp"

namespace plindor::filedb {

// What the store may hold: the file is rewritten every minute and the list pages through it.
struct Bounds {
  std::size_t letters = 10'000;
  std::size_t bytes = 32 * 1024 * 1024;  // as counted by LetterBytes
};

// What a letter takes in the store: its texts and a fixed allowance for its numbers, keys and
// status (always one of a few short texts), so a letter's mark as deleted or sent never grows it.
std::size_t LetterBytes(const forms::EmailItem& letter);

class Collection {
 public:
  explicit Collection(std::string name, Bounds bounds = {}) : bounds_(bounds), name_(std::move(name)) {}

  // Reads the file at the configured path; a letter stored as null is dropped. A file above the
  // bounds is read whole: nothing stored is lost, and new letters are refused until it shrinks.
  Result<> LoadDb();
  Result<> SaveDb();
  // A letter with id 0 takes the counter; the counter advances on every add. Gives the id stored.
  // Refuses a new id once the store holds its letters, and a letter that would take the store
  // past its bytes (a letter that does not grow is always taken back).
  Result<std::int64_t> Add(forms::EmailItem letter);
  Result<> Remove(std::int64_t id);
  // Highest id first.
  std::vector<forms::EmailItem> All() const;
  std::optional<forms::EmailItem> Find(std::int64_t id) const;
  // Changes a stored letter in place under the mutex; false when the id is not stored.
  bool Change(std::int64_t id, const std::function<void(forms::EmailItem&)>& change);
  // Changes every letter that `pick` chooses, highest id first, under the mutex; gives copies of
  // the changed letters.
  std::vector<forms::EmailItem> ChangeEach(const std::function<bool(const forms::EmailItem&)>& pick,
                                           const std::function<void(forms::EmailItem&)>& change);

  // One page of the list's order (forms::EmailBefore: pending letters first, then by id
  // descending) and the number of all letters. Copies only the page's letters.
  struct Page {
    std::vector<forms::EmailItem> list;
    std::size_t total = 0;
  };
  Page ListPage(const forms::Paging& paging) const;

  std::size_t Size() const;
  std::size_t Bytes() const;
  // The letters that `pick` chooses.
  std::size_t Count(const std::function<bool(const forms::EmailItem&)>& pick) const;
  const Bounds& Limits() const { return bounds_; }
  std::int64_t AutoIncrement() const;
  const std::string& Name() const { return name_; }
  // The file's text as a save writes it.
  std::string Encode() const;

 private:
  // What the index keeps of each letter: enough to cut a list page and to count the bytes
  // without reading the letters.
  struct Entry {
    std::size_t bytes = 0;
    bool pending = false;
  };
  static Entry EntryOf(const forms::EmailItem& letter);
  forms::EmailItem* Stored(std::int64_t id);  // under mu_

  Bounds bounds_;
  std::int64_t ai_ = 1;
  absl::btree_map<std::int64_t, Entry> idx_;
  std::map<std::string, forms::EmailItem> data_;  // keys sort as text: "1", "10", "2"
  std::size_t bytes_ = 0;                         // the sum of the index's bytes
  mutable std::mutex mu_;
  std::mutex save_mu_;  // saves write their files in the order they encoded them
  std::string name_;
};

}  // namespace plindor::filedb
