// The letter store: letters by id in memory, an ordered id index and the next id, backed by one
// JSON file that is rewritten whole. Thread-safe: one mutex guards map, index and counter, and a
// save holds it while it encodes.
#pragma once

#include <absl/container/btree_set.h>

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "plindor/forms/email.hpp"
#include "plindor/platform/error.hpp"

namespace plindor::filedb {

class Collection {
 public:
  explicit Collection(std::string name) : name_(std::move(name)) {}

  // Reads the file at the configured path; a letter stored as null is dropped.
  Result<> LoadDb();
  Result<> SaveDb();
  // A letter with id 0 takes the counter; the counter advances on every add. Gives the id stored.
  Result<std::int64_t> Add(forms::EmailItem letter);
  Result<> Remove(std::int64_t id);
  // Highest id first.
  std::vector<forms::EmailItem> All() const;
  std::optional<forms::EmailItem> Find(std::int64_t id) const;
  // Changes a stored letter in place under the mutex; false when the id is not stored.
  bool Change(std::int64_t id, const std::function<void(forms::EmailItem&)>& change);

  std::int64_t AutoIncrement() const;
  const std::string& Name() const { return name_; }
  // The file's text as a save writes it.
  std::string Encode() const;

 private:
  friend struct Encoder;
  std::int64_t ai_ = 1;
  absl::btree_set<std::int64_t> idx_;
  std::map<std::string, forms::EmailItem> data_;  // keys sort as text: "1", "10", "2"
  mutable std::mutex mu_;
  std::string name_;
};

}  // namespace plindor::filedb
