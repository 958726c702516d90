// Values bound to statement placeholders and the cells of result rows. A value bound for a
// secret column (password, session key) is marked so the SQL log prints "****" instead.
// Plain values; safe to share.
#pragma once

#include "plindor/platform/orm/time.hpp"

#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

namespace plindor::orm {

struct Value {
  using Data = std::variant<std::nullptr_t, bool, std::int64_t, std::uint64_t, double, std::string, Time>;
  Data data = nullptr;
  bool secret = false;

  Value() = default;
  Value(std::nullptr_t) {}
  Value(bool b) : data(b) {}
  template <std::integral I>
    requires(!std::same_as<I, bool>)
  Value(I i) {
    if constexpr (std::is_unsigned_v<I> && sizeof(I) == 8) data = std::uint64_t(i);
    else data = std::int64_t(i);
  }
  Value(double d) : data(d) {}
  Value(float f) : data(double(f)) {}
  Value(std::string s) : data(std::move(s)) {}
  Value(std::string_view s) : data(std::string(s)) {}
  Value(const char* s) : data(std::string(s)) {}
  Value(Time t) : data(t) {}
  Value(const DeletedAt& d) {
    if (d.valid) data = d.time;
  }

  bool is_null() const { return std::holds_alternative<std::nullptr_t>(data); }
  friend bool operator==(const Value& a, const Value& b) { return a.data == b.data; }
};

// A marks a value as secret for raw SQL whose column the layer cannot see.
inline Value Secret(Value v) {
  v.secret = true;
  return v;
}

// A database DATE/DATETIME/TIME value as the server sent it (wall clock, no zone).
struct WallCell {
  int year = 0;
  unsigned month = 0, day = 0, hour = 0, minute = 0, second = 0, micro = 0;
  enum class Kind : unsigned char { Date, DateTime, TimeOfDay } kind = Kind::DateTime;
  bool negative = false;
  bool IsZeroDate() const { return year == 0 && month == 0 && day == 0; }
  std::string Text() const;  // as the database prints it: "2025-01-15", "2025-01-15 10:00:00"
};

// A NULL, a number, text, a wall-clock value from the server, or a point in time from the layer.
using Cell = std::variant<std::monostate, std::int64_t, std::uint64_t, double, std::string, WallCell, Time>;

// The rows a statement read: column names and cells, row by row.
struct ResultSet {
  std::vector<std::string> columns;
  std::vector<Cell> cells;
  std::chrono::seconds zone{Time::kChinaOffset};  // zone of the wall-clock cells
  // Rows of the whole result while a sink sees them one at a time, so a list can be sized once.
  std::size_t total_rows = 0;

  std::size_t width() const { return columns.size(); }
  std::size_t rows() const { return columns.empty() ? 0 : cells.size() / columns.size(); }
  const Cell& at(std::size_t row, std::size_t col) const { return cells[row * columns.size() + col]; }
};

}  // namespace plindor::orm
