// Filling a destination from result rows by column name: a record, a caller's own row type
// described with BOOST_DESCRIBE_STRUCT (a column matches a member of the same name or of its
// snake-case name: `user_id` fills UserID), a single value, or a list of any of these.
#pragma once

#include "plindor/platform/orm/db.hpp"
#include "plindor/platform/orm/meta.hpp"

#include <boost/describe/members.hpp>
#include <boost/mp11/algorithm.hpp>

#include <type_traits>
#include <vector>

namespace plindor::orm {

template <class T>
struct IsVector : std::false_type {};
template <class T, class A>
struct IsVector<std::vector<T, A>> : std::true_type {};

template <class T>
concept DescribedRow = boost::describe::has_describe_members<T>::value && !Record<T>;
template <class T>
concept ScalarDest = KindOf<T>().has_value();
template <class T>
concept RowDest = Record<T> || DescribedRow<T>;

template <DescribedRow T>
TableMeta DescribeRow() {
  TableMeta meta;
  meta.match_snake_case = true;
  using Members = boost::describe::describe_members<T, boost::describe::mod_public>;
  boost::mp11::mp_for_each<Members>([&](auto d) {
    using M = std::remove_cvref_t<decltype(std::declval<T&>().*d.pointer)>;
    static_assert(KindOf<M>().has_value(), "unsupported member type in a scanned row");
    ColumnMeta c;
    c.name = d.name;
    c.field = d.name;
    c.kind = *KindOf<M>();
    c.address = &detail::FieldAddress<decltype(d)::pointer>;
    c.position = meta.columns.size();
    meta.columns.push_back(std::move(c));
  });
  Finish(meta);
  return meta;
}

template <RowDest T>
const TableMeta& RowMeta() {
  if constexpr (Record<T>) {
    return T::Meta();
  } else {
    static const TableMeta meta = DescribeRow<T>();
    return meta;
  }
}

// Rows into `dest`. No row: a list is emptied, a single destination is left as it was. Rows
// passed as an rvalue give up their text to the destination.
template <class D, class Rows>
  requires std::same_as<std::remove_cvref_t<Rows>, ResultSet>
Result<void> ScanInto(Rows&& rows, D& dest) {
  constexpr bool take = !std::is_const_v<std::remove_reference_t<Rows>> && !std::is_lvalue_reference_v<Rows>;
  auto decode = [&](const TableMeta& meta, std::size_t row, void* record, const std::vector<int>& targets) {
    if constexpr (take) return DecodeRowTaking(meta, rows, row, record, targets);
    else return DecodeRow(meta, rows, row, record, targets);
  };
  if constexpr (IsVector<D>::value) {
    using T = typename D::value_type;
    D out(rows.rows());
    if constexpr (RowDest<T>) {
      const TableMeta& meta = RowMeta<T>();
      std::vector<int> targets = ScanTargets(meta, rows);
      for (std::size_t i = 0; i < out.size(); ++i)
        if (auto r = decode(meta, i, &out[i], targets); !r) return r;
    } else {
      static_assert(ScalarDest<T>, "Scan needs a record, a described row, a value or a list of them");
      if (rows.rows() && rows.width() == 0) return Fail("no column to scan");
      for (std::size_t i = 0; i < out.size(); ++i)
        if (auto r = StoreCell(*KindOf<T>(), &out[i], rows.at(i, 0), rows.zone, rows.columns[0]); !r) return r;
    }
    dest = std::move(out);
    return {};
  } else if constexpr (RowDest<D>) {
    if (rows.rows() == 0) return {};
    const TableMeta& meta = RowMeta<D>();
    D one = dest;
    if (auto r = decode(meta, 0, &one, ScanTargets(meta, rows)); !r) return r;
    dest = std::move(one);
    return {};
  } else {
    static_assert(ScalarDest<D>, "Scan needs a record, a described row, a value or a list of them");
    if (rows.rows() == 0) return {};
    D one{};
    if (auto r = StoreCell(*KindOf<D>(), &one, rows.at(0, 0), rows.zone, rows.columns[0]); !r) return r;
    dest = std::move(one);
    return {};
  }
}

template <class D>
Result<void> DB::Scan(D& dest) const {
  if constexpr (IsVector<D>::value) {
    if constexpr (RowDest<typename D::value_type>) {
      // Decoded row by row as they are fetched.
      using T = typename D::value_type;
      const TableMeta& meta = RowMeta<T>();
      D out;
      std::vector<int> targets;
      auto r = ReadEach(Pick::All, [&](ResultSet& row) -> Result<void> {
        if (targets.empty()) {
          targets = ScanTargets(meta, row);
          out.reserve(row.total_rows);  // no record moved while the list grows
        }
        return DecodeRowTaking(meta, row, 0, &out.emplace_back(), targets);
      });
      if (!r) return r;
      dest = std::move(out);
      return {};
    }
  }
  auto rows = Rows();
  if (!rows) return std::unexpected(rows.error());
  return ScanInto(std::move(*rows), dest);
}

namespace detail {
template <class D>
Result<void> ReadOne(const DB& db, DB::Pick pick, D& dest) {
  static_assert(RowDest<D>, "First and Take fill a record or a described row");
  const DB& bound = db;
  auto rows = (bound.model() ? bound : bound.Model(RowMeta<D>())).Read(pick);
  if (!rows) return std::unexpected(rows.error());
  if (rows->rows() == 0) return Fail(std::string(kRecordNotFound));
  return ScanInto(std::move(*rows), dest);
}
}  // namespace detail

template <class D>
Result<void> DB::First(D& dest) const {
  return detail::ReadOne(*this, Pick::First, dest);
}
template <class D>
Result<void> DB::Take(D& dest) const {
  return detail::ReadOne(*this, Pick::Take, dest);
}

}  // namespace plindor::orm
