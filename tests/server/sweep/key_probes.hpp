// The probes of one key at a time: the keys a route's binder reads, as the test build of the back
// end notes them (tests/seams/form_keys), and for each the malformed values of its type, sent
// alone while the route's other keys hold plain values. Plain functions of their arguments.
#pragma once

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <boost/json/string.hpp>
#include <boost/url/encode.hpp>
#include <boost/url/rfc/unreserved_chars.hpp>

#include <algorithm>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace admintest {

struct Probe {
  std::string label;
  std::string query;  // appended to the path, with its "?"
  std::string body;
  std::string content_type = "application/json";
};

namespace sweep {

inline const std::vector<std::string>& BadNumbers() {
  static const std::vector<std::string> v{"0",   "-1",  "2147483648", "9223372036854775807", "9223372036854775808",
                                          "-9223372036854775809", "abc", "1.5", "1e400", ""};
  return v;
}

inline const std::vector<std::string>& BadDates() {
  static const std::vector<std::string> v{"2023-02-30",          "2023-02-29 25:61:61", "0000-00-00",
                                          "0001-01-01 00:00:00", "9999-12-31 23:59:59", "10000-01-01",
                                          "1677-01-01",          "2263-01-01",          "2024-13-01",
                                          "-1",                  "x"};
  return v;
}

// A key a route's binder reads, as the test build of the back end notes it (tests/seams/form_keys).
struct FormKey {
  std::string where;  // "query", "form" or "json"
  std::string key, type, item, field;
  bool required = false;
};
// By "METHOD /api/path"; a route that bound no form has no keys.
using RouteKeys = std::map<std::string, std::vector<FormKey>>;

inline RouteKeys ReadRouteKeys(const std::string& file) {
  RouteKeys out;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> cols;
    for (std::size_t from = 0;;) {
      std::size_t tab = line.find('\t', from);
      cols.push_back(line.substr(from, tab - from));
      if (tab == std::string::npos) break;
      from = tab + 1;
    }
    auto& keys = out[cols[0]];
    if (cols.size() < 7) continue;
    bool seen = std::any_of(keys.begin(), keys.end(), [&](const FormKey& k) { return k.key == cols[2]; });
    if (!seen) keys.push_back({cols[1], cols[2], cols[3], cols[4], cols[5], cols[6] == "required"});
  }
  return out;
}

// Every byte but the unreserved ones percent-encoded.
inline std::string PercentEncoded(std::string_view value) {
  return boost::urls::encode(value, boost::urls::unreserved_chars);
}

inline std::string JsonText(std::string_view text) {
  return boost::json::serialize(boost::json::string(text));
}

// A value that is a JSON number stays bare, anything else is sent as a JSON text.
inline std::string JsonLiteral(const std::string& text) {
  boost::system::error_code ec;
  auto v = boost::json::parse(text, ec);
  return !ec && v.is_number() ? text : JsonText(text);
}

// The numbers at the edges of the integer types, and past them.
inline const std::vector<std::string>& BadIntegers() {
  static const std::vector<std::string> v = [] {
    std::vector<std::string> all = BadNumbers();
    all.insert(all.end(), {"2000000", "4294967296", "-9223372036854775808"});
    return all;
  }();
  return v;
}

// A text that is long, not UTF-8, holds a NUL, or stands for a number or a day that does not fit.
inline std::vector<std::string> BadTexts(std::size_t long_size) {
  std::vector<std::string> v{std::string(long_size, 'a'), "\xff\xfe", std::string("a\0b", 3), "' OR '1'='1",
                             "../../etc/passwd"};
  for (const std::string& n : BadIntegers())
    if (!n.empty()) v.push_back(n);
  v.insert(v.end(), BadDates().begin(), BadDates().end());
  return v;
}

// The malformed values of one key, as texts of a query or form (`json` false) or JSON literals.
inline std::vector<std::string> BadValues(const FormKey& k, bool json) {
  auto scalar = [json](const std::string& type) {
    std::vector<std::string> v;
    if (type.ends_with("integer") || type == "a number") {
      v = BadIntegers();
      if (type == "a number") v.insert(v.end(), {"1e308", "nan", "inf"});
    } else if (type == "a flag") {
      v = {"2", "x", "-1"};
    } else if (type == "an object" || type == "a value") {
      v = {"x", "{", "[]", "{\"a\":[1]}"};
    } else {
      v = BadTexts(json ? (1u << 20) - (16u << 10) : 16u << 10);  // a JSON body's limit, less room for the other keys
    }
    if (json) {
      bool text = !(type.ends_with("integer") || type == "a number" || type == "a flag");
      for (std::string& s : v) s = text ? JsonText(s) : JsonLiteral(s);
      // A value of another JSON type than the field's.
      for (const char* other : {"true", "1", "\"1\"", "[]", "{}"}) v.push_back(other);
    }
    return v;
  };
  if (k.type != "a list") return scalar(k.type);
  std::vector<std::string> items = scalar(k.item);
  if (!json) {
    items.push_back("%ZZ");  // kept raw: not a percent-escape
    return items;
  }
  std::vector<std::string> v;
  for (const std::string& item : items) v.push_back("[" + item + "]");
  std::string many = "[";
  for (int i = 0; i < 100000; ++i) many += (i ? ",1" : "1");
  v.push_back(many + "]");
  for (const char* other : {"1", "\"x\"", "{}", "[[1]]", "[null]"}) v.push_back(other);
  return v;
}

// What another key holds meanwhile: a value that reads as its type; absent for objects, and for
// lists that may be left out (a range list takes two values or none).
inline std::optional<std::string> PlainValue(const FormKey& k, bool json) {
  if (k.type == "a list" && !k.required) return std::nullopt;
  const std::string& type = k.type == "a list" ? k.item : k.type;
  std::string v;
  if (type.ends_with("integer") || type == "a number") v = "1";
  else if (type == "a flag") v = "false";
  else if (type == "a date") v = json ? "\"2024-01-01\"" : "2024-01-01";
  else if (type == "a text") v = json ? "\"1\"" : "1";
  else return std::nullopt;
  return k.type == "a list" && json ? "[" + v + "]" : v;
}

// What the other keys of a request hold: plain values, nothing, or plain values with a range of
// two days in each list (seconds for a list of numbers), which some lists need to be read at all.
enum class Others { Plain, Absent, WithRanges };

// The two ends of a range list, for a list of the type of `k`.
inline std::vector<std::string> PlainRange(const FormKey& k, bool json) {
  std::vector<std::string> v = k.item.ends_with("integer") ? std::vector<std::string>{"1704067200", "1704153600"}
                                                           : std::vector<std::string>{"2024-01-01", "2024-01-02"};
  if (!json) return v;
  std::string list = "[";
  for (const std::string& end : v) list += (list.size() > 1 ? "," : "") + (k.item.ends_with("integer") ? end : JsonText(end));
  return {list + "]"};
}

// One request of a route's keys: `value` in `probed` (a query or form text, or a JSON literal),
// the other keys as `others` says.
inline Probe OneKey(const std::vector<FormKey>& keys, const FormKey& probed, const std::string& value,
                    Others others = Others::Plain) {
  const bool json = probed.where == "json";
  std::string query, body;
  auto put = [&](const FormKey& k, const std::string& v, bool raw) {
    if (json) {
      body += (body.empty() ? "{" : ",") + JsonText(k.key) + ":" + v;
    } else {
      std::string& to = k.where == "query" ? query : body;
      to += (to.empty() ? "" : "&") + PercentEncoded(k.key) + "=" + (raw ? v : PercentEncoded(v));
    }
  };
  for (const FormKey& other : keys) {
    if (other.key == probed.key || other.where != probed.where || others == Others::Absent) continue;
    if (auto plain = PlainValue(other, json)) {
      put(other, *plain, false);
    } else if (others == Others::WithRanges && other.type == "a list" &&
               (other.item.ends_with("integer") || other.item == "a text")) {
      for (const std::string& end : PlainRange(other, json)) put(other, end, false);
    }
  }
  put(probed, value, value == "%ZZ");
  Probe p{probed.key + " = " + value.substr(0, 40), query.empty() ? "" : "?" + query, body};
  if (json) p.body += "}";
  if (probed.where == "form") p.content_type = "application/x-www-form-urlencoded";
  return p;
}

// Each malformed value alone in one key, the others plain with their ranges (or absent).
inline std::vector<Probe> KeyProbes(const std::vector<FormKey>& keys, bool others_absent) {
  std::vector<Probe> out;
  for (const FormKey& probed : keys)
    for (const std::string& bad : BadValues(probed, probed.where == "json"))
      out.push_back(OneKey(keys, probed, bad, others_absent ? Others::Absent : Others::WithRanges));
  return out;
}

// The key a route reads its page size from, if any.
inline const FormKey* PageSizeKey(const std::vector<FormKey>& keys) {
  for (const FormKey& k : keys)
    if (k.field == "PerPage" || k.field == "Limit") return &k;
  return nullptr;
}

}  // namespace sweep
}  // namespace admintest
