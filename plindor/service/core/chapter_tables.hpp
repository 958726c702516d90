// Several chapters' tables read side by side: the chapters are split into a few shares, each read
// by one UNION ALL statement on the shared executor (and shared with identical reads running at
// the time), and the rows are joined in share order. Safe from any thread.
#pragma once

#include "plindor/platform/tasks/fan_out.hpp"
#include "plindor/schema/model/chapter_log_table.hpp"
#include "plindor/service/core/shared_read.hpp"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <iterator>
#include <string_view>
#include <vector>

namespace plindor::service {

// One statement over every table would run on one database thread however many are free.
inline constexpr std::size_t kChapterTableShares = 4;

// `member` builds one chapter's select, as for model::OverChapterTables; it is called from
// several threads at once.
template <class Row>
Result<std::vector<Row>> ChapterTableRows(
    std::string_view what, const orm::DB& db, const std::vector<std::int64_t>& chapters,
    const std::function<orm::DB(const orm::TypedQuery<model::ChapterLog>& table, std::int64_t chapter)>& member) {
  const std::size_t shares = std::min(kChapterTableShares, chapters.size());
  if (shares == 0) return std::vector<Row>{};
  std::vector<Result<std::vector<Row>>> read(shares);
  std::vector<std::function<void()>> tasks;
  for (std::size_t s = 0; s < shares; ++s) {
    tasks.emplace_back([&, s] {
      const std::vector<std::int64_t> share(chapters.begin() + s * chapters.size() / shares,
                                            chapters.begin() + (s + 1) * chapters.size() / shares);
      auto over = model::OverChapterTables(db, share, member);
      read[s] = over ? SharedRows<Row>(what, *over) : std::unexpected(over.error());
    });
  }
  tasks::Shared().RunAll(std::move(tasks));
  std::vector<Row> rows;
  for (auto& share : read) {
    if (!share) return std::unexpected(share.error());
    rows.insert(rows.end(), std::make_move_iterator(share->begin()), std::make_move_iterator(share->end()));
  }
  return rows;
}

}  // namespace plindor::service
