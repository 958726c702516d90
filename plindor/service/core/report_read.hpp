// The read that the daily report dashboards share: the rows a statement matches, grouped by one
// column (the day, or the level), one line per group holding the columns of one of its rows (the
// one with the lowest id) with the chosen counters summed over the group; and the same sums over
// every matching row as a single line. A NULL counter, or a sum over no rows, reads as 0.
// Values built per request; not for sharing between tasks.
#pragma once

#include "plindor/platform/orm/typed.hpp"

#include <optional>
#include <utility>
#include <vector>

namespace plindor::service {

enum class Direction { Ascending, Descending };

// The typeless part of a summed read, over one table's statement.
class SummedLines {
 public:
  // `rows`: a statement of the table `meta` with its conditions only (no order or page); `key`:
  // the group column, none for a single line over every row.
  SummedLines(orm::DB rows, const orm::TableMeta& meta, std::optional<orm::Field> key, std::vector<orm::Field> sums);

  SummedLines Order(const orm::Field& column, Direction direction) const;
  // At most `limit` lines (0 or below: every line), after skipping `offset` (below 1: none).
  SummedLines Page(std::int64_t offset, std::int64_t limit) const;

  // The SELECT of the lines. An error when a column named here is not one of the table's.
  Result<orm::DB> Statement() const;
  // The number of groups, without the page.
  Result<std::int64_t> Count() const;

 private:
  orm::DB rows_;
  const orm::TableMeta* meta_;
  std::optional<orm::Field> key_;
  std::vector<orm::Field> sums_;
  std::vector<std::pair<orm::Field, Direction>> order_;
  std::int64_t offset_ = 0;
  std::int64_t limit_ = 0;
};

// Lines of a report table grouped by `key`, each with the `sums` columns summed over its group:
//   auto t = q.ReportDayBasic();
//   GroupedSums<model::ReportDayBasic> days(t.Where(t.ServerID.Eq(1)), t.Date, {t.NewCount, t.OldCount});
//   auto page = days.Order(t.Date, Direction::Descending).Page(0, 20).Find();
// No matching row gives no line.
template <orm::Record R>
class GroupedSums {
 public:
  GroupedSums(const orm::Do<R>& rows, orm::Field key, std::vector<orm::Field> sums)
      : lines_(rows.UnderlyingDB(), R::Meta(), std::move(key), std::move(sums)) {}

  GroupedSums Order(const orm::Field& column, Direction direction = Direction::Ascending) const {
    return GroupedSums(lines_.Order(column, direction));
  }
  GroupedSums Page(std::int64_t offset, std::int64_t limit) const { return GroupedSums(lines_.Page(offset, limit)); }

  Result<std::vector<R>> Find() const {
    auto statement = lines_.Statement();
    if (!statement) return std::unexpected(statement.error());
    return Read(*statement);
  }
  // The lines of a statement that Statement gave.
  static Result<std::vector<R>> Read(const orm::DB& statement) {
    std::vector<R> out;
    if (auto r = statement.Scan(out); !r) return std::unexpected(r.error());
    return out;
  }
  Result<std::int64_t> Count() const { return lines_.Count(); }
  // The statement Find runs.
  Result<orm::DB> Statement() const { return lines_.Statement(); }

 private:
  explicit GroupedSums(SummedLines lines) : lines_(std::move(lines)) {}
  SummedLines lines_;
};

// The `sums` over every row `rows` matches as one record, its other columns those of one
// matching row. No matching row gives a record of zeros and empty texts, not "record not found".
template <orm::Record R>
Result<R> SumOver(const orm::Do<R>& rows, std::vector<orm::Field> sums) {
  auto statement = SummedLines(rows.UnderlyingDB(), R::Meta(), std::nullopt, std::move(sums)).Statement();
  if (!statement) return std::unexpected(statement.error());
  R out{};
  if (auto r = statement->Scan(out); !r) return std::unexpected(r.error());
  return out;
}

}  // namespace plindor::service
