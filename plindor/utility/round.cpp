/*
 * Rounds on decimal digits instead of in binary arithmetic. Round prints the value in scientific
 * form, splits that into a digit string and a point position, cuts and carries within the digits,
 * then lays them out as a plain decimal. RoundToFloat parses that text back, so both round alike.
 */
#include "plindor/utility/round.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string_view>

namespace plindor::utility {

namespace {

// Beyond these every double is already exact, or rounds to zero.
constexpr int kMaxPlaces = 400;

std::string NonFinite(double v) {
  if (std::isnan(v)) return "NaN";
  return v > 0 ? "+Inf" : "-Inf";
}

}  // namespace

std::string Round(double value, int places) {
  if (!std::isfinite(value)) return NonFinite(value);
  // The clamp also keeps the sums with places below from overflowing.
  places = std::clamp(places, -kMaxPlaces, kMaxPlaces);

  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  std::string_view text(buf, static_cast<std::size_t>(r.ptr - buf));
  bool negative = text.front() == '-';
  if (negative) text.remove_prefix(1);
  std::size_t e = text.find('e');
  std::string digits;
  for (char c : text.substr(0, e))
    if (c != '.') digits += c;
  int exponent = 0;
  std::string_view exp_text = text.substr(e + 1);
  // from_chars does not accept a leading plus sign.
  if (!exp_text.empty() && exp_text.front() == '+') exp_text.remove_prefix(1);
  std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exponent);

  // value = 0.digits x 10^point
  int point = exponent + 1;
  // Count of leading digits that stay: 2.675 at two places has digits 2675 and point 1, so 3 stay
  // and the dropped 5 makes 267 into 268.
  int keep = point + places;
  if (keep < static_cast<int>(digits.size())) {
    bool up = keep >= 0 && digits[static_cast<std::size_t>(keep)] >= '5';
    if (keep <= 0) {
      // Nothing is kept: the result is zero or one unit of the last place.
      digits.clear();
      if (up) digits.push_back('1');
      // 0.006 at two places becomes digit 1 with point -1, printed as 0.01.
      point = 1 - places;
    } else {
      digits.resize(static_cast<std::size_t>(keep));
      if (up) {
        int i = keep - 1;
        while (i >= 0 && digits[static_cast<std::size_t>(i)] == '9') digits[static_cast<std::size_t>(i--)] = '0';
        // The carry ran through every digit: 9.999 at two places goes from 999 to 000 to 1000 with
        // point 2, which prints 10.
        if (i < 0) {
          digits.insert(digits.begin(), '1');
          ++point;
        } else {
          ++digits[static_cast<std::size_t>(i)];
        }
      }
    }
  }
  while (!digits.empty() && digits.back() == '0') digits.pop_back();
  // Returned before the sign is written, so -0.001 gives "0" and not "-0".
  if (digits.empty()) return "0";

  std::string out;
  if (negative) out += '-';
  if (point <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-point), '0');
    out += digits;
  } else if (point >= static_cast<int>(digits.size())) {
    out += digits;
    out.append(static_cast<std::size_t>(point) - digits.size(), '0');
  } else {
    out.append(digits, 0, static_cast<std::size_t>(point));
    out += '.';
    out.append(digits, static_cast<std::size_t>(point));
  }
  return out;
}

double RoundToFloat(double value, int places) {
  if (!std::isfinite(value)) return value;
  std::string text = Round(value, places);
  double out = 0;
  std::from_chars(text.data(), text.data() + text.size(), out);
  return out;
}

}  // namespace plindor::utility
