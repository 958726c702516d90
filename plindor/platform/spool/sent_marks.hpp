// The spool's rows that were sent but could not be deleted yet (a full disk): ranges of row keys
// in a small file of a fixed size beside the spool, made with all its room when the spool opens,
// so that marking a row sent overwrites bytes it already has and never needs free room. Two slots
// written in turn, each with its own check, so that a write cut by a crash leaves the one before.
// Each slot names the spool file it was written for (its identity), so that marks left beside
// another file are known for what they are. Not thread-safe: the spool's lock guards it.
#pragma once

#include "plindor/platform/error.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace plindor::spool {

using RowRange = std::pair<std::int64_t, std::int64_t>;  // first and last key, both included

class SentMarks {
 public:
  static constexpr std::size_t kSlotBytes = 16384;
  static constexpr std::size_t kMostRanges = (kSlotBytes - 40) / 16;

  explicit SentMarks(std::string path) : path_(std::move(path)) {}
  ~SentMarks();
  SentMarks(const SentMarks&) = delete;
  SentMarks& operator=(const SentMarks&) = delete;

  // Nothing at `path`, or a file of marks: anything else is an error naming it. Reads only.
  static Result<> Prove(const std::string& path);
  // Opens (or makes, with all its room, under another name first) the file, and reads the ranges
  // it holds; a file that is not one of marks is refused untouched.
  Result<> Open();
  bool opened() const { return fd_ >= 0; }
  const std::vector<RowRange>& ranges() const { return ranges_; }
  // The spool file the ranges were written for; 0 for none (a file without marks).
  std::uint64_t identity() const { return identity_; }
  // Replaces the ranges, written for the spool file `identity`, on disk before it returns; more
  // than kMostRanges is refused.
  Result<> Write(std::vector<RowRange> ranges, std::uint64_t identity);
  // Closes the file, and removes it when it holds no range.
  void Close();
  const std::string& path() const { return path_; }

 private:
  Result<> Make();

  const std::string path_;
  int fd_ = -1;
  std::uint64_t seq_ = 0;
  std::uint64_t identity_ = 0;
  std::vector<RowRange> ranges_;
};

}  // namespace plindor::spool
