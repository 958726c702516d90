/*
 * Walks a table's column descriptions to turn a record in memory into JSON and back. Writing reads
 * the field of each column that is not hidden, through its address and kind. Reading looks up each
 * column's name, checks the JSON type against the column's kind, builds a Cell and lets StoreCell
 * write the field. Time text is parsed by ParseRfc3339 before StoreCell sees it.
 */
#include "plindor/platform/orm/record_json.hpp"

#include "plindor/platform/orm/db.hpp"

#include <boost/json.hpp>
#include <fmt/format.h>

#include <charconv>

namespace plindor::orm {
namespace {

boost::json::value FieldJson(const ColumnMeta& c, const void* record) {
  const void* f = c.Address(record);
  switch (c.kind) {
    case FieldKind::Time:
      return boost::json::string(static_cast<const Time*>(f)->Rfc3339());
    case FieldKind::DeletedAt: {
      const auto* d = static_cast<const DeletedAt*>(f);
      if (!d->valid) return nullptr;
      return boost::json::string(d->time.Rfc3339());
    }
    default:
      break;
  }
  Value v = LoadValue(c.kind, f);
  return std::visit(
      [](const auto& x) -> boost::json::value {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, std::nullptr_t>) return nullptr;
        else if constexpr (std::is_same_v<T, std::string>) return boost::json::string(x);
        else if constexpr (std::is_same_v<T, Time>) return boost::json::string(x.Rfc3339());
        else return x;
      },
      v.data);
}

template <class I>
bool ParseNumber(std::string_view s, I& out) {
  // from_chars stops at the first character it cannot use, so the end pointer is compared too:
  // "1x" and an empty text both fail.
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && p == s.data() + s.size();
}

}  // namespace

boost::json::object RecordToJson(const TableMeta& meta, const void* record) {
  boost::json::object out;
  out.reserve(meta.columns.size());
  for (const ColumnMeta& c : meta.columns)
    if (!c.json_hidden) out.emplace(c.name, FieldJson(c, record));
  return out;
}

Result<Time> ParseRfc3339(std::string_view s) {
  auto bad = [&] { return Fail(fmt::format("invalid time \"{}\"", s)); };
  int y = 0;
  unsigned mo = 0, d = 0, h = 0, mi = 0, sec = 0, us = 0;
  // The length test comes first because the fixed positions after it are read unchecked. Twenty is
  // the 19 characters of date and time plus at least one for the zone.
  if (s.size() < 20 || s[4] != '-' || s[7] != '-' || (s[10] != 'T' && s[10] != ' ') || s[13] != ':' || s[16] != ':')
    return bad();
  if (!ParseNumber(s.substr(0, 4), y) || !ParseNumber(s.substr(5, 2), mo) || !ParseNumber(s.substr(8, 2), d) ||
      !ParseNumber(s.substr(11, 2), h) || !ParseNumber(s.substr(14, 2), mi) || !ParseNumber(s.substr(17, 2), sec))
    return bad();
  std::size_t i = 19;
  if (i < s.size() && s[i] == '.') {
    std::size_t start = ++i;
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i;
    std::string frac(s.substr(start, i - start));
    if (frac.empty()) return bad();
    // Padding on the right keeps the place value: ".5" becomes 500000 microseconds, not 5.
    frac.resize(6, '0');  // nanoseconds beyond the microsecond are dropped
    frac.resize(6);
    if (!ParseNumber(frac, us)) return bad();
  }
  std::chrono::seconds offset{0};
  std::string_view zone = s.substr(i);
  if (zone != "Z") {
    unsigned zh = 0, zm = 0;
    if (zone.size() != 6 || (zone[0] != '+' && zone[0] != '-') || zone[3] != ':' || !ParseNumber(zone.substr(1, 2), zh) ||
        !ParseNumber(zone.substr(4, 2), zm))
      return bad();
    offset = std::chrono::seconds((zh * 3600 + zm * 60) * (zone[0] == '-' ? -1 : 1));
  }
  // The first instant of year 1 in UTC maps to the default Time, so a zero time survives a trip
  // through JSON.
  if (y == 1 && mo == 1 && d == 1 && h == 0 && mi == 0 && sec == 0 && us == 0 && offset.count() == 0) return Time();
  return Time::FromWall(y, mo, d, h, mi, sec, us, offset);
}

Result<void> RecordFromJson(const TableMeta& meta, const boost::json::object& object, void* record) {
  // Columns drive the loop, so keys that match no column are ignored. An error returns at once,
  // and fields already stored keep their new values; FromJson hides that by filling a fresh
  // record.
  for (const ColumnMeta& c : meta.columns) {
    auto it = object.find(c.name);
    if (it == object.end()) continue;
    const boost::json::value& v = it->value();
    auto wrong = [&] { return Fail(fmt::format("json: cannot read \"{}\" into a {} field", c.name, c.field)); };
    Cell cell;
    // Null is tested before the kind, so it is never a type error here; StoreCell receives an
    // empty cell.
    if (v.is_null()) {
      cell = std::monostate{};
    } else if (c.kind == FieldKind::Time || c.kind == FieldKind::DeletedAt) {
      if (!v.is_string()) return wrong();
      auto t = ParseRfc3339(v.get_string());
      if (!t) return std::unexpected(t.error());
      cell = *t;
    } else if (c.kind == FieldKind::String) {
      if (!v.is_string()) return wrong();
      cell = std::string(v.get_string());
    } else if (c.kind == FieldKind::Bool) {
      if (!v.is_bool()) return wrong();
      cell = std::int64_t(v.get_bool() ? 1 : 0);
    } else if (v.is_int64()) {
      // Whole numbers are accepted for float columns too, whereas 1.5 for an integer column falls
      // through to the error.
      cell = v.get_int64();
    } else if (v.is_uint64()) {
      cell = v.get_uint64();
    } else if (v.is_double() && (c.kind == FieldKind::F32 || c.kind == FieldKind::F64)) {
      cell = v.get_double();
    } else {
      return wrong();
    }
    if (auto r = StoreCell(c.kind, c.address(record), cell, Time::kChinaOffset, c.name); !r) return r;
  }
  return {};
}

}  // namespace plindor::orm
