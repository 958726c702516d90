/*
 * Reads a whole text as a number, or reports a syntax error when any part of it does not fit. Both
 * parsers take the sign off themselves, because std::from_chars accepts no plus, and hand it the
 * rest. Out-of-range integers clamp to a limit, while floats are converted again with strtod.
 */
#include "vandrel/platform/strconv/strconv.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

namespace vandrel::strconv {

IntResult ParseInt(std::string_view s) {
  if (s.empty()) return {0, Status::kSyntax};
  bool negative = false;
  std::string_view digits = s;
  if (s[0] == '+' || s[0] == '-') {
    negative = s[0] == '-';
    digits.remove_prefix(1);
  }
  if (digits.empty()) return {0, Status::kSyntax};
  for (char c : digits)
    if (c < '0' || c > '9') return {0, Status::kSyntax};
  std::uint64_t magnitude = 0;
  // Past 64 bits from_chars leaves magnitude at 0, so the test below needs r.ec as well as the
  // comparison.
  auto r = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
  constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  // The negative side reaches one further: -9223372036854775808 is accepted, 9223372036854775808
  // clamps to the maximum.
  if (r.ec == std::errc::result_out_of_range || magnitude > kMax + (negative ? 1 : 0)) {
    return {negative ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max(),
            Status::kRange};
  }
  // Unsigned subtraction wraps, so even a magnitude of 2^63 converts without signed overflow.
  if (negative) return {static_cast<std::int64_t>(0 - magnitude), Status::kOk};
  return {static_cast<std::int64_t>(magnitude), Status::kOk};
}

namespace {

// Folds only a, and only ASCII letters, so b must be given in lower case.
bool EqualFold(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

}  // namespace

FloatResult ParseFloat(std::string_view s) {
  if (s.empty()) return {0, Status::kSyntax};
  bool negative = false;
  std::string_view body = s;
  if (s[0] == '+' || s[0] == '-') {
    negative = s[0] == '-';
    body.remove_prefix(1);
  }
  // from_chars takes a minus itself, so "+-1" would pass without this check.
  if (body.empty() || body[0] == '+' || body[0] == '-') return {0, Status::kSyntax};
  if (EqualFold(body, "inf") || EqualFold(body, "infinity"))
    return {negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity(), Status::kOk};
  if (EqualFold(body, "nan")) return {std::numeric_limits<double>::quiet_NaN(), Status::kOk};

  double x = 0;
  std::from_chars_result r;
  // A bare "0x" is not hex here and fails the decimal character check.
  bool hex = body.size() > 2 && body[0] == '0' && (body[1] == 'x' || body[1] == 'X');
  if (hex) {
    // a hexadecimal float needs its binary exponent
    std::string_view h = body.substr(2);
    if (h.find_first_of("pP") == std::string_view::npos) return {0, Status::kSyntax};
    // from_chars expects no "0x", hence the cut. "0x1.8p1" gives 1.5 * 2 = 3.
    r = std::from_chars(h.data(), h.data() + h.size(), x, std::chars_format::hex);
    if (r.ptr != h.data() + h.size() && r.ec == std::errc()) return {0, Status::kSyntax};
  } else {
    // plain decimal only: from_chars would also take "inf" and "nan" forms handled above
    for (char c : body)
      if (!((c >= '0' && c <= '9') || c == '.' || c == 'e' || c == 'E' || c == '+' || c == '-'))
        return {0, Status::kSyntax};
    r = std::from_chars(body.data(), body.data() + body.size(), x, std::chars_format::general);
    if (r.ptr != body.data() + body.size() && r.ec == std::errc()) return {0, Status::kSyntax};
  }
  if (r.ec == std::errc::invalid_argument) return {0, Status::kSyntax};
  // from_chars reports overflow and underflow alike; strtod tells them apart. "1e999" gives
  // infinity and kRange, "1e-999" gives 0 and kOk. The copy keeps the sign, so y needs no
  // negation.
  if (r.ec == std::errc::result_out_of_range) {
    std::string copy(s);
    double y = std::strtod(copy.c_str(), nullptr);
    if (std::isinf(y)) return {y, Status::kRange};
    return {y, Status::kOk};
  }
  return {negative ? -x : x, Status::kOk};
}

}  // namespace vandrel::strconv
