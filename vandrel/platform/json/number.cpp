#include "vandrel/platform/json/number.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>

namespace vandrel::json {

namespace {

bool IsIntegerLiteral(std::string_view lit) { return lit.find_first_of(".eE") == std::string_view::npos; }

// -?[0-9]{1,18}, which no int64 overflows: nearly every literal of a table, read without the
// scans and the library call of the general path. False: the general path decides.
bool ShortInteger(std::string_view lit, std::int64_t& out) {
  const bool negative = !lit.empty() && lit[0] == '-';
  const std::size_t digits = lit.size() - (negative ? 1 : 0);
  if (digits == 0 || digits > 18) return false;
  std::int64_t v = 0;
  for (std::size_t i = negative ? 1 : 0; i < lit.size(); ++i) {
    const unsigned d = static_cast<unsigned char>(lit[i]) - static_cast<unsigned>('0');
    if (d > 9) return false;
    v = v * 10 + d;
  }
  out = negative ? -v : v;
  return true;
}

}  // namespace

bool LiteralToInt64(std::string_view lit, std::int64_t& out) {
  if (ShortInteger(lit, out)) return true;
  if (!IsIntegerLiteral(lit) || lit.empty()) return false;
  auto r = std::from_chars(lit.data(), lit.data() + lit.size(), out);
  return r.ec == std::errc() && r.ptr == lit.data() + lit.size();
}

bool LiteralToUint64(std::string_view lit, std::uint64_t& out) {
  if (!IsIntegerLiteral(lit) || lit.empty() || lit[0] == '-') return false;
  auto r = std::from_chars(lit.data(), lit.data() + lit.size(), out);
  return r.ec == std::errc() && r.ptr == lit.data() + lit.size();
}

bool LiteralToDouble(std::string_view lit, double& out) {
  auto r = std::from_chars(lit.data(), lit.data() + lit.size(), out);
  if (r.ec == std::errc()) return r.ptr == lit.data() + lit.size();
  if (r.ec != std::errc::result_out_of_range) return false;
  // out of range: too large fails, too small reads as zero or a subnormal
  std::string copy(lit);
  double x = std::strtod(copy.c_str(), nullptr);
  if (std::isinf(x)) return false;
  out = x;
  return true;
}

}  // namespace vandrel::json
