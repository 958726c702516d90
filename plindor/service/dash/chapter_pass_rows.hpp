// The chapter pass rows of report_day_chapter_pass, each row's JSON parsed once and kept while
// the row's text keeps its length and its two checksums (CRC-32 and CRC-32C), which the database
// computes where the text lies: a request reads those per row and fetches and parses only the
// rows it has not seen as they are now. The kept rows are bounded in bytes, least recently used
// first out. Safe to share between threads.
#pragma once

#include "plindor/platform/error.hpp"
#include "plindor/platform/orm/typed.hpp"
#include "plindor/schema/model/report_day_chapter_pass.hpp"
#include "plindor/service/core/report_columns.hpp"

#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace plindor::service {

// What a row's text is judged by: any change to it changes these, but for a collision of both
// checksums and the length at once.
struct ChapterPassStamp {
  std::int64_t bytes = 0;
  std::int64_t crc32 = 0;
  std::int64_t crc32c = 0;
  bool operator==(const ChapterPassStamp&) const = default;
};

class ChapterPassRows {
 public:
  explicit ChapterPassRows(std::size_t max_bytes) : max_bytes_(max_bytes) {}

  // The merged entries of the rows `rows` selects (report_day_chapter_pass with its conditions,
  // no columns chosen), in id order; a row whose text is no chapter list fails the merge.
  Result<std::vector<ChapterItem>> Merge(const orm::Do<model::ReportDayChapterPass>& rows);

  // Rows kept and their bytes, for tests.
  std::size_t kept() const;
  std::size_t kept_bytes() const;

 private:
  struct Parsed {
    ChapterPassStamp stamp;
    std::vector<ChapterItem> items;
    std::size_t bytes = 0;
  };
  struct Entry {
    std::shared_ptr<const Parsed> parsed;
    std::list<std::int64_t>::iterator used;
  };

  std::shared_ptr<const Parsed> Find(std::int64_t id, const ChapterPassStamp& stamp);
  void Keep(std::int64_t id, std::shared_ptr<const Parsed> parsed);

  const std::size_t max_bytes_;
  mutable std::mutex mu_;
  std::unordered_map<std::int64_t, Entry> rows_;
  std::list<std::int64_t> used_;  // most recently used first
  std::size_t bytes_ = 0;
};

// The back end's one set of kept rows: 64 MiB of parsed entries.
ChapterPassRows& SharedChapterPassRows();

}  // namespace plindor::service
