// Conversions between result cells, bound values and record fields.
#include "plindor/platform/orm/db.hpp"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <limits>

namespace plindor::orm {
namespace {

const char* KindName(FieldKind k) {
  switch (k) {
    case FieldKind::Bool: return "bool";
    case FieldKind::I8: return "int8";
    case FieldKind::I16: return "int16";
    case FieldKind::I32: return "int32";
    case FieldKind::I64: return "int64";
    case FieldKind::U8: return "uint8";
    case FieldKind::U16: return "uint16";
    case FieldKind::U32: return "uint32";
    case FieldKind::U64: return "uint64";
    case FieldKind::F32: return "float32";
    case FieldKind::F64: return "float64";
    case FieldKind::String: return "string";
    case FieldKind::Time: return "time";
    case FieldKind::DeletedAt: return "deletion time";
  }
  return "?";
}

// Serves error messages and, through StoreCell, string fields that receive a number or a
// wall-clock value.
std::string CellText(const Cell& c) {
  return std::visit(
      [](const auto& v) -> std::string {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::monostate>) return "NULL";
        else if constexpr (std::is_same_v<T, std::string>) return v;
        else if constexpr (std::is_same_v<T, WallCell>) return v.Text();
        else if constexpr (std::is_same_v<T, Time>) return v.Rfc3339();
        else return fmt::format("{}", v);
      },
      c);
}

Error Mismatch(std::string_view column, const Cell& c, FieldKind k) {
  // For a 300 bound for an int8 field named age: converting column "age": value 300 does not fit a
  // int8 field.
  return Error(fmt::format("converting column \"{}\": value {} does not fit a {} field", column, CellText(c), KindName(k)));
}

// An integer cell, or text holding one (SUM and DECIMAL arrive as text).
template <class I>
bool ParseInt(std::string_view s, I& out) {
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  // The whole text must be consumed, so "12abc" is refused, as is empty text.
  return ec == std::errc() && p == s.data() + s.size();
}

Result<void> StoreInteger(FieldKind k, void* field, const Cell& cell, std::string_view column) {
  // Every integer arrives as int64 or uint64; widen to one signed 128-bit range check.
  __int128 v = 0;
  // A double counts as an integer only when it has no fraction: 3.0 is taken, 3.5 is not. Infinity
  // equals its own truncation, so it needs the separate finite check.
  if (auto* i = std::get_if<std::int64_t>(&cell)) v = *i;
  else if (auto* u = std::get_if<std::uint64_t>(&cell)) v = *u;
  else if (auto* d = std::get_if<double>(&cell)) {
    if (std::trunc(*d) != *d || !std::isfinite(*d)) return std::unexpected(Mismatch(column, cell, k));
    v = static_cast<__int128>(*d);
  } else if (auto* s = std::get_if<std::string>(&cell)) {
    std::int64_t si = 0;
    std::uint64_t su = 0;
    // Signed is tried first for negative numbers; 18446744073709551615 overflows int64 and is then
    // read as unsigned.
    if (ParseInt(*s, si)) v = si;
    else if (ParseInt(*s, su)) v = su;
    else return std::unexpected(Mismatch(column, cell, k));
  } else {
    return std::unexpected(Mismatch(column, cell, k));
  }
  // The sample argument only carries the target type. The field is written after the range check,
  // so 300 or -1 for a uint8 leaves it untouched.
  auto fits = [&](auto sample) {
    using T = decltype(sample);
    if (v < static_cast<__int128>(std::numeric_limits<T>::min()) || v > static_cast<__int128>(std::numeric_limits<T>::max()))
      return false;
    *static_cast<T*>(field) = static_cast<T>(v);
    return true;
  };
  bool ok = false;
  switch (k) {
    case FieldKind::I8: ok = fits(std::int8_t{}); break;
    case FieldKind::I16: ok = fits(std::int16_t{}); break;
    case FieldKind::I32: ok = fits(std::int32_t{}); break;
    case FieldKind::I64: ok = fits(std::int64_t{}); break;
    case FieldKind::U8: ok = fits(std::uint8_t{}); break;
    case FieldKind::U16: ok = fits(std::uint16_t{}); break;
    case FieldKind::U32: ok = fits(std::uint32_t{}); break;
    case FieldKind::U64: ok = fits(std::uint64_t{}); break;
    default: break;
  }
  if (!ok) return std::unexpected(Mismatch(column, cell, k));
  return {};
}

// "2025-01-15", "2025-01-15 10:00:00", "2025-01-15 10:00:00.123".
bool ParseWallText(std::string_view s, WallCell& w) {
  // On failure w may be partly filled, so callers must drop it. Texts of 11 to 18 characters are
  // refused, as is a zone suffix such as Z.
  unsigned y = 0;
  if (s.size() < 10 || s[4] != '-' || s[7] != '-') return false;
  if (!ParseInt(s.substr(0, 4), y) || !ParseInt(s.substr(5, 2), w.month) || !ParseInt(s.substr(8, 2), w.day)) return false;
  w.year = static_cast<int>(y);
  w.kind = WallCell::Kind::Date;
  if (s.size() == 10) return true;
  if (s.size() < 19 || (s[10] != ' ' && s[10] != 'T') || s[13] != ':' || s[16] != ':') return false;
  if (!ParseInt(s.substr(11, 2), w.hour) || !ParseInt(s.substr(14, 2), w.minute) || !ParseInt(s.substr(17, 2), w.second))
    return false;
  w.kind = WallCell::Kind::DateTime;
  if (s.size() > 19) {
    if (s[19] != '.') return false;
    std::string frac(s.substr(20));
    if (frac.empty() || frac.size() > 6) return false;
    // Padding on the right turns the fraction into microseconds: "123" becomes "123000", not 123.
    frac.resize(6, '0');
    if (!ParseInt(frac, w.micro)) return false;
  }
  return true;
}

// Brings the possible time sources to one Time. A Time passes unchanged, while a wall-clock cell
// or text is read as local time in the given zone. NULL gives the zero Time. The kind is used only
// for the error message.
Result<Time> CellTime(const Cell& cell, std::chrono::seconds zone, std::string_view column, FieldKind k) {
  if (std::holds_alternative<std::monostate>(cell)) return Time();
  if (auto* t = std::get_if<Time>(&cell)) return *t;
  WallCell w;
  if (auto* wc = std::get_if<WallCell>(&cell)) w = *wc;
  else if (auto* s = std::get_if<std::string>(&cell); !(s && ParseWallText(*s, w))) return std::unexpected(Mismatch(column, cell, k));
  // A time of day has no date and can't name a moment.
  if (w.kind == WallCell::Kind::TimeOfDay) return std::unexpected(Mismatch(column, cell, k));
  // A zero date is no calendar day, so it has to be caught before the conversion from wall time.
  if (w.IsZeroDate()) return Time();
  return Time::FromWall(w.year, w.month, w.day, w.hour, w.minute, w.second, w.micro, zone);
}

// to_chars without a precision gives the shortest text that reads back as the same double, such as
// 0.1, which fits the buffer with room to spare.
std::string NumberText(double d) {
  char buf[64];
  auto [p, ec] = std::to_chars(buf, buf + sizeof buf, d);
  return std::string(buf, p);
}

}  // namespace

// Converts one cell into the field, which must be of the C++ type that kind stands for. NULL
// resets the field to its zero value for each kind, so a reused record keeps nothing stale. A
// failed conversion leaves the field as it was.
Result<void> StoreCell(FieldKind kind, void* field, const Cell& cell, std::chrono::seconds zone, std::string_view column) {
  bool null = std::holds_alternative<std::monostate>(cell);
  switch (kind) {
    case FieldKind::I8:
    case FieldKind::I16:
    case FieldKind::I32:
    case FieldKind::I64:
    case FieldKind::U8:
    case FieldKind::U16:
    case FieldKind::U32:
    case FieldKind::U64:
      // NULL goes through as 0, so StoreInteger alone has to know the field widths.
      if (null) return StoreInteger(kind, field, std::int64_t{0}, column);
      return StoreInteger(kind, field, cell, column);
    case FieldKind::Bool: {
      if (null) {
        *static_cast<bool*>(field) = false;
        return {};
      }
      std::int64_t i = 0;
      // Only the exact lowercase words count; other text must be an integer, where any nonzero
      // value is true.
      if (auto* s = std::get_if<std::string>(&cell); s && (*s == "true" || *s == "false")) {
        *static_cast<bool*>(field) = *s == "true";
        return {};
      }
      // The error is built again with this kind, since StoreInteger would name an int64 field.
      if (auto r = StoreInteger(FieldKind::I64, &i, cell, column); !r) return std::unexpected(Mismatch(column, cell, kind));
      *static_cast<bool*>(field) = i != 0;
      return {};
    }
    case FieldKind::F32:
    case FieldKind::F64: {
      // The starting 0 is what a NULL cell stores. Integers beyond 2^53 may be rounded on the way
      // to a double.
      double d = 0;
      if (auto* i = std::get_if<std::int64_t>(&cell)) d = static_cast<double>(*i);
      else if (auto* u = std::get_if<std::uint64_t>(&cell)) d = static_cast<double>(*u);
      else if (auto* x = std::get_if<double>(&cell)) d = *x;
      else if (auto* s = std::get_if<std::string>(&cell)) {
        auto [p, ec] = std::from_chars(s->data(), s->data() + s->size(), d);
        if (ec != std::errc() || p != s->data() + s->size()) return std::unexpected(Mismatch(column, cell, kind));
      } else if (!null) {
        return std::unexpected(Mismatch(column, cell, kind));
      }
      if (kind == FieldKind::F32) *static_cast<float*>(field) = static_cast<float>(d);
      else *static_cast<double*>(field) = d;
      return {};
    }
    case FieldKind::String: {
      auto& out = *static_cast<std::string*>(field);
      // NULL is handled first, so CellText's word "NULL" never ends up in a field. A Time is
      // written in the result's zone, unlike in CellText.
      if (null) out.clear();
      else if (auto* s = std::get_if<std::string>(&cell)) out = *s;
      else if (auto* d = std::get_if<double>(&cell)) out = NumberText(*d);
      else if (auto* t = std::get_if<Time>(&cell)) out = t->SqlText(zone);
      else out = CellText(cell);
      return {};
    }
    case FieldKind::Time: {
      auto t = CellTime(cell, zone, column, kind);
      if (!t) return std::unexpected(t.error());
      *static_cast<Time*>(field) = *t;
      return {};
    }
    case FieldKind::DeletedAt: {
      auto t = CellTime(cell, zone, column, kind);
      // The valid flag follows from the time, so NULL and a zero date both mean not deleted.
      if (!t) return std::unexpected(t.error());
      *static_cast<DeletedAt*>(field) = DeletedAt{*t, !t->IsZero()};
      return {};
    }
  }
  return {};
}

// Reads a field into a bindable value, the counterpart of StoreCell. The pointer must be of the
// kind's C++ type, as the casts are unchecked.
Value LoadValue(FieldKind kind, const void* f) {
  switch (kind) {
    case FieldKind::Bool: return Value(*static_cast<const bool*>(f));
    case FieldKind::I8: return Value(*static_cast<const std::int8_t*>(f));
    case FieldKind::I16: return Value(*static_cast<const std::int16_t*>(f));
    case FieldKind::I32: return Value(*static_cast<const std::int32_t*>(f));
    case FieldKind::I64: return Value(*static_cast<const std::int64_t*>(f));
    case FieldKind::U8: return Value(*static_cast<const std::uint8_t*>(f));
    case FieldKind::U16: return Value(*static_cast<const std::uint16_t*>(f));
    case FieldKind::U32: return Value(*static_cast<const std::uint32_t*>(f));
    case FieldKind::U64: return Value(*static_cast<const std::uint64_t*>(f));
    case FieldKind::F32: return Value(*static_cast<const float*>(f));
    case FieldKind::F64: return Value(*static_cast<const double*>(f));
    case FieldKind::String: return Value(*static_cast<const std::string*>(f));
    case FieldKind::Time: return Value(*static_cast<const Time*>(f));
    case FieldKind::DeletedAt: return Value(*static_cast<const DeletedAt*>(f));
  }
  return Value();
}

// Decides what Insert and UpdateRecord treat as unset, so false, 0 and empty text can't be told
// from a field nobody filled. A DeletedAt is judged by its flag, not by its time.
bool IsZeroField(FieldKind kind, const void* f) {
  switch (kind) {
    case FieldKind::Bool: return !*static_cast<const bool*>(f);
    case FieldKind::String: return static_cast<const std::string*>(f)->empty();
    case FieldKind::Time: return static_cast<const Time*>(f)->IsZero();
    case FieldKind::DeletedAt: return !static_cast<const DeletedAt*>(f)->valid;
    case FieldKind::F32: return *static_cast<const float*>(f) == 0;
    case FieldKind::F64: return *static_cast<const double*>(f) == 0;
    default: {
      // Only integer kinds get here; LoadValue widens them to int64 or uint64, so two checks cover
      // all eight.
      Value v = LoadValue(kind, f);
      if (auto* i = std::get_if<std::int64_t>(&v.data)) return *i == 0;
      return std::get<std::uint64_t>(v.data) == 0;
    }
  }
}

// Sends a bound value through the same conversion as a result cell, so it meets the same range
// checks: 300 for an int8 column is an error. A bool becomes 0 or 1.
Result<void> StoreValue(const ColumnMeta& column, void* record, const Value& value) {
  Cell cell = std::visit(
      [](const auto& v) -> Cell {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::nullptr_t>) return std::monostate{};
        else if constexpr (std::is_same_v<T, bool>) return std::int64_t(v ? 1 : 0);
        else return v;
      },
      value.data);
  // No result set is involved, so time text is read in this fixed offset instead of a result's
  // zone.
  return StoreCell(column.kind, column.address(record), cell, Time::kChinaOffset, column.name);
}

// Maps each result column to a position in meta.columns, or -1 to skip it. The mapping depends on
// the column names alone, so one call serves all rows of a result. Columns id, name, id give 0, 1,
// -1.
std::vector<int> ScanTargets(const TableMeta& meta, const ResultSet& rows) {
  std::vector<int> targets(rows.width(), -1);
  // The columns taken so far: bits of one word for a usual table, a list past 64 columns.
  const std::size_t n = meta.columns.size();
  std::uint64_t taken_bits = 0;
  std::vector<bool> taken_list(n > 64 ? n : 0, false);
  // The shift is used only for up to 64 columns, so it stays below the word's width.
  auto taken = [&](std::size_t t) { return n > 64 ? bool(taken_list[t]) : ((taken_bits >> t) & 1) != 0; };
  for (std::size_t i = 0; i < rows.width(); ++i) {
    int t = meta.ScanTarget(rows.columns[i]);
    // The first column of a name wins: a joined table's same-named columns do not overwrite it.
    if (t >= 0 && !taken(static_cast<std::size_t>(t))) {
      targets[i] = t;
      if (n > 64) taken_list[static_cast<std::size_t>(t)] = true;
      else taken_bits |= std::uint64_t{1} << t;
    }
  }
  return targets;
}

// Decodes a row by moving its text out of the result, which saves a copy, so a row should be
// decoded only once this way. An error leaves the fields before it already written.
Result<void> DecodeRowTaking(const TableMeta& meta, ResultSet& rows, std::size_t row, void* record,
                             const std::vector<int>& targets) {
  for (std::size_t c = 0; c < targets.size(); ++c) {
    if (targets[c] < 0) continue;
    const ColumnMeta& col = meta.columns[static_cast<std::size_t>(targets[c])];
    // Cells lie row after row in one vector: row 2, column 1 at width 3 is cell 7.
    Cell& cell = rows.cells[row * rows.width() + c];
    // The common cases without the general conversion: text, and integers that fit.
    if (auto* s = std::get_if<std::string>(&cell); s && col.kind == FieldKind::String) {
      *static_cast<std::string*>(col.address(record)) = std::move(*s);
      continue;
    }
    if (auto* i = std::get_if<std::int64_t>(&cell)) {
      if (col.kind == FieldKind::I64) {
        *static_cast<std::int64_t*>(col.address(record)) = *i;
        continue;
      }
      // A value out of range falls through to StoreCell, which reports the mismatch.
      if (col.kind == FieldKind::I32 && *i >= INT32_MIN && *i <= INT32_MAX) {
        *static_cast<std::int32_t*>(col.address(record)) = static_cast<std::int32_t>(*i);
        continue;
      }
    }
    if (auto r = StoreCell(col.kind, col.address(record), cell, rows.zone, rows.columns[c]); !r) return r;
  }
  return {};
}

// Leaves the result intact, so a row can be decoded again or shared with other readers; text is
// copied. As above, an error midway leaves a partly filled record.
Result<void> DecodeRow(const TableMeta& meta, const ResultSet& rows, std::size_t row, void* record,
                       const std::vector<int>& targets) {
  for (std::size_t c = 0; c < targets.size(); ++c) {
    if (targets[c] < 0) continue;
    const ColumnMeta& col = meta.columns[static_cast<std::size_t>(targets[c])];
    if (auto r = StoreCell(col.kind, col.address(record), rows.at(row, c), rows.zone, rows.columns[c]); !r) return r;
  }
  return {};
}

}  // namespace plindor::orm
