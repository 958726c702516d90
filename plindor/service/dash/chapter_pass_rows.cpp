/*
 * Merges the chapter lists of the selected rows, parsing only texts that aren't kept under their
 * present stamp. Merge reads the ids and stamps, asks Find for each row, fetches the rest in
 * chunks, parses them on the shared executor and hands them to Keep, then joins all of them in id
 * order. The row map, the usage list and the byte total change together under one lock, which is
 * not held while the database is read or texts are parsed.
 */
#include "plindor/service/dash/chapter_pass_rows.hpp"

#include "plindor/config/db.hpp"
#include "plindor/platform/log/log.hpp"
#include "plindor/platform/orm/scan.hpp"
#include "plindor/platform/tasks/fan_out.hpp"
#include "plindor/schema/query/query.hpp"

#include <boost/describe/class.hpp>

#include <algorithm>
#include <functional>

namespace plindor::service {

namespace {

// Rows fetched by one statement, and the parts their texts are parsed in side by side: a
// chunk's texts are all that is held at once.
constexpr std::size_t kFetchChunk = 256;
constexpr std::size_t kParseParts = 4;

struct StampRow {
  std::int64_t id = 0;
  std::int64_t bytes = 0;
  std::int64_t crc32 = 0;
  std::int64_t crc32c = 0;
};
BOOST_DESCRIBE_STRUCT(StampRow, (), (id, bytes, crc32, crc32c))

struct TextRow {
  std::int64_t id = 0;
  std::int64_t bytes = 0;
  std::int64_t crc32 = 0;
  std::int64_t crc32c = 0;
  std::string data;
};
BOOST_DESCRIBE_STRUCT(TextRow, (), (id, bytes, crc32, crc32c, data))

template <class Typed>
std::vector<orm::Expr> StampColumns(const Typed& t) {
  const std::string data = t.Data.Sql();
  return {orm::Expr(t.ID.Sql()).As("id"), orm::Expr("LENGTH(" + data + ")").As("bytes"),
          orm::Expr("CRC32(" + data + ")").As("crc32"), orm::Expr("CRC32C(" + data + ")").As("crc32c")};
}

}  // namespace

std::shared_ptr<const ChapterPassRows::Parsed> ChapterPassRows::Find(std::int64_t id, const ChapterPassStamp& stamp) {
  std::lock_guard lock(mu_);
  auto it = rows_.find(id);
  if (it == rows_.end() || it->second.parsed->stamp != stamp) return nullptr;
  // splice moves the node without invalidating iterators, so the one stored in the entry still
  // points at this id.
  used_.splice(used_.begin(), used_, it->second.used);
  // The caller shares ownership, so an eviction by another request can't free the items while they
  // are being merged.
  return it->second.parsed;
}

// A row larger than the whole bound is not kept, since emptying the cache would still not make
// room for it; Merge uses it all the same through its own pointer.
void ChapterPassRows::Keep(std::int64_t id, std::shared_ptr<const Parsed> parsed) {
  if (parsed->bytes > max_bytes_) return;
  std::lock_guard lock(mu_);
  // Another request may have kept this id meanwhile, or its text has changed: the earlier entry
  // goes first, or its bytes would stay in the total and its list node would point at the wrong
  // entry.
  if (auto it = rows_.find(id); it != rows_.end()) {
    bytes_ -= it->second.parsed->bytes;
    used_.erase(it->second.used);
    rows_.erase(it);
  }
  // With a bound of 64 MiB and a new row of 6, entries go from the back until at most 58 remain.
  while (bytes_ + parsed->bytes > max_bytes_ && !used_.empty()) {
    auto oldest = rows_.find(used_.back());
    bytes_ -= oldest->second.parsed->bytes;
    rows_.erase(oldest);
    used_.pop_back();
  }
  used_.push_front(id);
  bytes_ += parsed->bytes;
  // Takes `parsed` away, so its bytes must be added to the total before this.
  rows_.emplace(id, Entry{std::move(parsed), used_.begin()});
}

std::size_t ChapterPassRows::kept() const {
  std::lock_guard lock(mu_);
  return rows_.size();
}

std::size_t ChapterPassRows::kept_bytes() const {
  std::lock_guard lock(mu_);
  return bytes_;
}

Result<std::vector<ChapterItem>> ChapterPassRows::Merge(const orm::Do<model::ReportDayChapterPass>& rows) {
  const orm::TypedQuery<model::ReportDayChapterPass> t(rows.UnderlyingDB());
  std::vector<StampRow> stamps;
  if (auto r = rows.UnderlyingDB().Select(StampColumns(t)).Order({orm::Expr(t.ID.Sql())}).Scan(stamps); !r)
    return std::unexpected(r.error());

  // One slot per selected row, in id order; a slot left null is skipped by the final merge.
  std::vector<std::shared_ptr<const Parsed>> parsed(stamps.size());
  std::vector<std::int64_t> missing;
  std::unordered_map<std::int64_t, std::size_t> place;  // of a missing row in `stamps`
  for (std::size_t i = 0; i < stamps.size(); ++i) {
    const StampRow& s = stamps[i];
    parsed[i] = Find(s.id, {s.bytes, s.crc32, s.crc32c});
    if (parsed[i]) continue;
    missing.push_back(s.id);
    place.emplace(s.id, i);
  }

  for (std::size_t from = 0; from < missing.size(); from += kFetchChunk) {
    const std::vector<std::int64_t> ids(missing.begin() + static_cast<std::ptrdiff_t>(from),
                                        missing.begin() + static_cast<std::ptrdiff_t>(std::min(missing.size(), from + kFetchChunk)));
    // The stamp read with the text it belongs to: a row changed since the first read is kept as
    // it is now.
    std::vector<orm::Expr> columns = StampColumns(t);
    columns.push_back(orm::Expr(t.Data.Sql()).As("data"));
    std::vector<TextRow> texts;
    auto fetch = query::Use(config::DB()).ReportDayChapterPass();
    // Selected by id alone and in no set order: `place` leads each text back to its slot.
    if (auto r = fetch.UnderlyingDB().Select(std::move(columns)).Where({fetch.ID.In(ids)}).Scan(texts); !r)
      return std::unexpected(r.error());
    const std::size_t parts = std::min(kParseParts, texts.size());
    std::vector<Result<void>> status(parts);
    std::vector<std::shared_ptr<const Parsed>> fresh(texts.size());
    std::vector<std::function<void()>> reads;
    for (std::size_t p = 0; p < parts; ++p)
      reads.emplace_back([&, p] {
        // Splits the texts without gap or overlap: 10 texts in 4 parts give the ranges 0-2, 2-5,
        // 5-7 and 7-10, the end excluded. Each part writes only its own status and its own slots
        // of `fresh`, so no lock is needed.
        for (std::size_t at = p * texts.size() / parts; at < (p + 1) * texts.size() / parts; ++at) {
          ChapterPassMerge one;
          status[p] = one.Add(texts[at].data);
          if (!status[p]) {
            log::Info("result json.Unmarshal  err:{}", status[p].error().message);
            return;
          }
          auto row = std::make_shared<Parsed>();
          row->stamp = {texts[at].bytes, texts[at].crc32, texts[at].crc32c};
          row->items = one.Items();
          row->bytes = sizeof(Parsed) + row->items.size() * sizeof(ChapterItem) + 64;
          fresh[at] = std::move(row);
        }
      });
    tasks::Shared().RunAll(std::move(reads));
    // Checked before anything is kept: one bad text fails the merge and leaves its whole chunk out
    // of the cache, while earlier chunks stay kept.
    for (const Result<void>& s : status)
      if (!s) return std::unexpected(s.error());
    for (std::size_t at = 0; at < texts.size(); ++at) {
      // Keep gets a copy of the pointer first; after the move below `fresh[at]` is null.
      Keep(texts[at].id, fresh[at]);
      parsed[place.at(texts[at].id)] = std::move(fresh[at]);
    }
  }

  // In id order; a row gone since the first read adds nothing.
  ChapterPassMerge merged;
  for (const auto& row : parsed)
    if (row)
      if (auto r = merged.AddItems(row->items); !r) return std::unexpected(r.error());
  return merged.Items();
}

ChapterPassRows& SharedChapterPassRows() {
  static auto* shared = new ChapterPassRows(64u << 20);  // never destroyed: requests may still read at exit
  return *shared;
}

}  // namespace plindor::service
