/*
 * Both readers use the same parser and differ in what a failure becomes, an error text or a plain
 * 0.
 */
#include "vandrel/exportjson/text_number.hpp"

#include <fmt/format.h>

#include "vandrel/platform/strconv/strconv.hpp"

namespace vandrel::exportjson {

std::expected<double, std::string> ParseTextNumber(std::string_view text) {
  auto r = strconv::ParseFloat(text);
  if (r.status == strconv::Status::kOk) return r.value;
  std::string_view why = r.status == strconv::Status::kRange ? "value out of range" : "invalid syntax";
  return std::unexpected(fmt::format("strconv.ParseFloat: parsing {:?}: {}", text, why));
}

double LenientTextNumber(std::string_view text) {
  auto r = strconv::ParseFloat(text);
  // A number out of range gives 0 as well; r.value is not used then.
  return r.status == strconv::Status::kOk ? r.value : 0;
}

}  // namespace vandrel::exportjson
