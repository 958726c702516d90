#include "plindor/service/core/report_read.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace plindor::service {
namespace {

// The grouped sums as a derived table; the line's other columns come from joining its row back.
constexpr std::string_view kLine = "line";

std::string ColumnOf(std::string_view qualifier, std::string_view column) {
  return orm::QuoteIdent(qualifier) + "." + orm::QuoteIdent(column);
}

Result<void> OwnColumn(const orm::TableMeta& meta, const orm::Field& f) {
  if (&f.meta() != meta.Find(f.ColumnName())) return Fail(fmt::format("column \"{}\" is not a column of {}", f.ColumnName(), meta.table));
  return {};
}

}  // namespace

SummedLines::SummedLines(orm::DB rows, const orm::TableMeta& meta, std::optional<orm::Field> key,
                         std::vector<orm::Field> sums)
    : rows_(std::move(rows)), meta_(&meta), key_(std::move(key)), sums_(std::move(sums)) {}

SummedLines SummedLines::Order(const orm::Field& column, Direction direction) const {
  SummedLines out = *this;
  out.order_.emplace_back(column, direction);
  return out;
}

SummedLines SummedLines::Page(std::int64_t offset, std::int64_t limit) const {
  SummedLines out = *this;
  out.offset_ = std::max<std::int64_t>(offset, 0);
  out.limit_ = std::max<std::int64_t>(limit, 0);
  return out;
}

Result<orm::DB> SummedLines::Statement() const {
  const orm::TableMeta& meta = *meta_;
  if (!meta.order_key) return Fail(fmt::format("table {} has no key to pick a group's row by", meta.table));
  const std::string& id = meta.columns[*meta.order_key].name;
  const std::string q = rows_.QualifierName();

  // What the derived table holds: the group's lowest id, the key and the sums, each under its
  // column's name so that it fills the record field of that name.
  std::vector<std::string> inner_names{id};
  std::vector<orm::Expr> inner{orm::Expr("MIN(" + ColumnOf(q, id) + ")").As(id)};
  std::vector<orm::Expr> group;
  if (key_) {
    if (auto r = OwnColumn(meta, *key_); !r) return std::unexpected(r.error());
    group.emplace_back(ColumnOf(q, key_->ColumnName()));
    if (key_->ColumnName() != id) {
      inner.emplace_back(ColumnOf(q, key_->ColumnName()));
      inner_names.push_back(key_->ColumnName());
    }
  }
  for (const orm::Field& sum : sums_) {
    if (auto r = OwnColumn(meta, sum); !r) return std::unexpected(r.error());
    if (std::find(inner_names.begin(), inner_names.end(), sum.ColumnName()) != inner_names.end())
      return Fail(fmt::format("column \"{}\" cannot be summed: it is the line's id, key or already a sum", sum.ColumnName()));
    inner.push_back(orm::Expr("SUM(" + ColumnOf(q, sum.ColumnName()) + ")").As(sum.ColumnName()));
    inner_names.push_back(sum.ColumnName());
  }
  orm::DB grouped = rows_.Select(std::move(inner)).Group(std::move(group));

  auto from_line = [&](const std::string& column) {
    return std::find(inner_names.begin(), inner_names.end(), column) != inner_names.end();
  };
  std::string joined = orm::QuoteIdent(rows_.TableName());
  if (!rows_.Alias().empty()) joined += " AS " + orm::QuoteIdent(rows_.Alias());
  // A LEFT JOIN from the sums: a single line over no rows is still one line, of NULLs.
  orm::DB lines = rows_.From(grouped, kLine)
                      .LeftJoin(orm::JoinSource{orm::Expr(joined), {}}, {orm::Cond(ColumnOf(q, id) + " = " + ColumnOf(kLine, id))});
  std::vector<orm::Expr> select;
  for (const orm::ColumnMeta& c : meta.columns) select.emplace_back(ColumnOf(from_line(c.name) ? kLine : q, c.name));
  std::vector<orm::Expr> order, inner_order;
  bool line_order = true;  // every order column is the key or a sum
  for (const auto& [column, direction] : order_) {
    if (auto r = OwnColumn(meta, column); !r) return std::unexpected(r.error());
    bool own = from_line(column.ColumnName());
    line_order = line_order && own;
    std::string sql = ColumnOf(own ? kLine : q, column.ColumnName());
    order.emplace_back(direction == Direction::Descending ? sql + " DESC" : sql);
    // Inside the grouping the key is its column; a sum or the id is its alias there.
    std::string inner_sql = key_ && column.ColumnName() == key_->ColumnName() && column.ColumnName() != id
                                ? ColumnOf(q, column.ColumnName())
                                : orm::QuoteIdent(column.ColumnName());
    if (own) inner_order.emplace_back(direction == Direction::Descending ? inner_sql + " DESC" : inner_sql);
  }
  if (limit_ > 0 && line_order) {
    // The page is cut while grouping, so that only its lines are summed (the key's index
    // gives them in order); the join then reads just those lines.
    grouped = grouped.Order(std::move(inner_order)).Offset(offset_).Limit(limit_);
    lines = rows_.From(grouped, kLine)
                .LeftJoin(orm::JoinSource{orm::Expr(joined), {}}, {orm::Cond(ColumnOf(q, id) + " = " + ColumnOf(kLine, id))});
    return lines.Select(std::move(select)).Order(std::move(order));
  }
  lines = lines.Select(std::move(select)).Order(std::move(order)).Offset(offset_);
  if (limit_ > 0) lines = lines.Limit(limit_);
  return lines;
}

Result<std::int64_t> SummedLines::Count() const {
  if (!key_) return 1;
  if (auto r = OwnColumn(*meta_, *key_); !r) return std::unexpected(r.error());
  return rows_.Group({orm::Expr(ColumnOf(rows_.QualifierName(), key_->ColumnName()))}).Count();
}

}  // namespace plindor::service
