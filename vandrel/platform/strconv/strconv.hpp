// Number texts of the design tables read the way their makers' tools read them: decimal
// integers with an optional sign (out of range clamps to the nearest 64-bit limit) and decimal
// or hexadecimal floats, infinities and NaN. Pure functions; thread-safe.
#pragma once

#include <cstdint>
#include <string_view>

namespace vandrel::strconv {

enum class Status { kOk, kSyntax, kRange };

struct IntResult {
  std::int64_t value = 0;  // 0 on a syntax error; the nearest limit when out of range
  Status status = Status::kOk;
};

struct FloatResult {
  double value = 0;  // 0 on a syntax error; +-infinity when too large
  Status status = Status::kOk;
};

IntResult ParseInt(std::string_view text);
FloatResult ParseFloat(std::string_view text);

}  // namespace vandrel::strconv
