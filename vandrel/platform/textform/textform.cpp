/*
 * Appends doubles and parsed JSON values to a log text. AppendValue recurses through objects
 * directly and through arrays by way of AppendList, whose Append comes back here for each element.
 * Object members print in document order, duplicates included.
 */
#include "vandrel/platform/textform/textform.hpp"

#include <charconv>
#include <cmath>

namespace vandrel::textform {

void AppendDouble(std::string& out, double d) {
  if (std::isnan(d)) {
    out += "NaN";
    return;
  }
  if (std::isinf(d)) {
    out += d > 0 ? "+Inf" : "-Inf";
    return;
  }
  if (d == 0) {
    out += std::signbit(d) ? "-0" : "0";
    return;
  }
  // shortest digits; exponent form below 1e-4 and from 1e6 up, with at least two exponent digits
  char buf[32];
  // Scientific form comes first to learn the exponent: 1234.5 gives "1.2345e+03", so exp is 3 and
  // the fixed form "1234.5" is written instead.
  char* end = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific).ptr;
  const char* e = buf;
  while (*e != 'e') ++e;
  int exp = 0;
  // from_chars rejects a plus but needs the minus, so only the plus is skipped.
  std::from_chars(e + (e[1] == '+' ? 2 : 1), end, exp);
  if (exp < -4 || exp >= 6) {
    out.append(buf, end);
    return;
  }
  end = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed).ptr;
  out.append(buf, end);
}

void AppendValue(std::string& out, const json::Value& v) {
  switch (v.kind) {
    case json::Kind::kNull: out += "<nil>"; break;
    case json::Kind::kBool: out += v.boolean ? "true" : "false"; break;
    case json::Kind::kNumber: {
      double d = 0;
      std::from_chars(v.text.data(), v.text.data() + v.text.size(), d);
      AppendDouble(out, d);
      break;
    }
    case json::Kind::kString: out += v.text; break;
    case json::Kind::kArray: detail::AppendList(out, v.items); break;
    case json::Kind::kObject: {
      out += "map[";
      for (std::size_t i = 0; i < v.members.size(); ++i) {
        if (i) out += ' ';
        out += v.members[i].key;
        out += ':';
        AppendValue(out, v.members[i].value);
      }
      out += ']';
      break;
    }
  }
}

}  // namespace vandrel::textform
