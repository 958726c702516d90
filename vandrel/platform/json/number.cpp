#include "vandrel/platform/json/number.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>

namespace vandrel::json {

namespace {

bool IsIntegerLiteral(std::string_view lit) { return lit.find_first_of(".eE") == std::string_view::npos; }

}  // namespace

bool LiteralToInt64(std::string_view lit, std::int64_t& out) {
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
