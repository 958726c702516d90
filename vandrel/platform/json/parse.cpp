#include "vandrel/platform/json/value.hpp"

#include <fmt/format.h>

#include "vandrel/platform/json/utf8.hpp"

namespace vandrel::json {

std::string_view KindName(Kind k) {
  switch (k) {
    case Kind::kNull: return "null";
    case Kind::kBool: return "bool";
    case Kind::kNumber: return "number";
    case Kind::kString: return "string";
    case Kind::kArray: return "array";
    case Kind::kObject: return "object";
  }
  return "value";
}

namespace {

constexpr int kMaxDepth = 10000;
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::string Quoted(char c) {
  auto u = static_cast<unsigned char>(c);
  if (c == '\'') return "'\\''";
  if (u >= 0x20 && u < 0x7f) return fmt::format("'{}'", c);
  return fmt::format("'\\x{:02x}'", u);
}

void AppendUtf8(std::string& out, unsigned cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xc0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3f));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xe0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
    out += static_cast<char>(0x80 | (cp & 0x3f));
  } else {
    out += static_cast<char>(0xf0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3f));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
    out += static_cast<char>(0x80 | (cp & 0x3f));
  }
}

class Parser {
 public:
  explicit Parser(std::string_view text) : s_(text) {}

  std::expected<Value, std::string> Run(bool whole) {
    SkipSpace();
    if (pos_ == s_.size()) return std::unexpected(whole ? "unexpected end of JSON input" : "EOF");
    Value v;
    if (!ParseValue(v, 0)) return std::unexpected(std::move(error_));
    if (whole) {
      SkipSpace();
      if (pos_ < s_.size())
        return std::unexpected("invalid character " + Quoted(s_[pos_]) + " after top-level value");
    }
    return v;
  }

 private:
  bool Fail(std::string message) {
    if (error_.empty()) error_ = std::move(message);
    return false;
  }
  bool FailAt(std::string_view context) {
    if (pos_ >= s_.size()) return Fail("unexpected end of JSON input");
    return Fail(fmt::format("invalid character {} {}", Quoted(s_[pos_]), context));
  }

  void SkipSpace() {
    while (pos_ < s_.size() && IsSpace(s_[pos_])) ++pos_;
  }

  bool Literal(std::string_view word) {
    for (char c : word) {
      if (pos_ >= s_.size()) return Fail("unexpected end of JSON input");
      if (s_[pos_] != c) return FailAt("in literal");
      ++pos_;
    }
    return true;
  }

  bool ParseValue(Value& v, int depth) {
    if (pos_ >= s_.size()) return Fail("unexpected end of JSON input");
    char c = s_[pos_];
    switch (c) {
      case '{': return ParseObject(v, depth + 1);
      case '[': return ParseArray(v, depth + 1);
      case '"': v.kind = Kind::kString; return ParseString(v.text);
      case 't': v.kind = Kind::kBool; v.boolean = true; return Literal("true");
      case 'f': v.kind = Kind::kBool; return Literal("false");
      case 'n': v.kind = Kind::kNull; return Literal("null");
      default:
        if (c == '-' || (c >= '0' && c <= '9')) return ParseNumber(v);
        return FailAt("looking for beginning of value");
    }
  }

  bool ParseArray(Value& v, int depth) {
    if (depth > kMaxDepth) return Fail("exceeded max depth");
    v.kind = Kind::kArray;
    ++pos_;
    SkipSpace();
    if (pos_ < s_.size() && s_[pos_] == ']') {
      ++pos_;
      return true;
    }
    for (;;) {
      SkipSpace();
      v.items.emplace_back();
      if (!ParseValue(v.items.back(), depth)) return false;
      SkipSpace();
      if (pos_ >= s_.size()) return Fail("unexpected end of JSON input");
      if (s_[pos_] == ',') {
        ++pos_;
        continue;
      }
      if (s_[pos_] == ']') {
        ++pos_;
        return true;
      }
      return FailAt("after array element");
    }
  }

  bool ParseObject(Value& v, int depth) {
    if (depth > kMaxDepth) return Fail("exceeded max depth");
    v.kind = Kind::kObject;
    ++pos_;
    SkipSpace();
    if (pos_ < s_.size() && s_[pos_] == '}') {
      ++pos_;
      return true;
    }
    // rows of a table have the same keys: room for as many members as the last object had
    v.members.reserve(last_members_);
    for (;;) {
      SkipSpace();
      if (pos_ >= s_.size()) return Fail("unexpected end of JSON input");
      if (s_[pos_] != '"') return FailAt("looking for beginning of object key string");
      v.members.emplace_back();
      Member& m = v.members.back();
      if (!ParseString(m.key)) return false;
      SkipSpace();
      if (pos_ >= s_.size()) return Fail("unexpected end of JSON input");
      if (s_[pos_] != ':') return FailAt("after object key");
      ++pos_;
      SkipSpace();
      if (!ParseValue(m.value, depth)) return false;
      SkipSpace();
      if (pos_ >= s_.size()) return Fail("unexpected end of JSON input");
      if (s_[pos_] == ',') {
        ++pos_;
        continue;
      }
      if (s_[pos_] == '}') {
        ++pos_;
        last_members_ = v.members.size();
        return true;
      }
      return FailAt("after object key:value pair");
    }
  }

  bool ParseNumber(Value& v) {
    std::size_t start = pos_;
    auto digit = [&] { return pos_ < s_.size() && s_[pos_] >= '0' && s_[pos_] <= '9'; };
    if (s_[pos_] == '-') ++pos_;
    if (!digit()) return FailAt("in numeric literal");
    if (s_[pos_] == '0') {
      ++pos_;
    } else {
      while (digit()) ++pos_;
    }
    if (pos_ < s_.size() && s_[pos_] == '.') {
      ++pos_;
      if (!digit()) return FailAt("after decimal point in numeric literal");
      while (digit()) ++pos_;
    }
    if (pos_ < s_.size() && (s_[pos_] == 'e' || s_[pos_] == 'E')) {
      ++pos_;
      if (pos_ < s_.size() && (s_[pos_] == '+' || s_[pos_] == '-')) ++pos_;
      if (!digit()) return FailAt("in exponent of numeric literal");
      while (digit()) ++pos_;
    }
    v.kind = Kind::kNumber;
    v.text.assign(s_.substr(start, pos_ - start));
    return true;
  }

  bool Hex4(unsigned& out) {
    if (pos_ + 4 > s_.size()) return Fail("unexpected end of JSON input");
    out = 0;
    for (int i = 0; i < 4; ++i) {
      char c = s_[pos_];
      unsigned d;
      if (c >= '0' && c <= '9') d = c - '0';
      else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
      else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
      else return FailAt("in \\u hexadecimal character escape");
      out = out * 16 + d;
      ++pos_;
    }
    return true;
  }

  bool ParseString(std::string& out) {
    ++pos_;  // opening quote
    const auto* p = reinterpret_cast<const unsigned char*>(s_.data());
    for (;;) {
      std::size_t run = pos_;
      while (pos_ < s_.size() && p[pos_] >= 0x20 && p[pos_] < 0x80 && p[pos_] != '"' && p[pos_] != '\\') ++pos_;
      out.append(s_.data() + run, pos_ - run);
      if (pos_ >= s_.size()) return Fail("unexpected end of JSON input");
      unsigned char c = p[pos_];
      if (c == '"') {
        ++pos_;
        return true;
      }
      if (c < 0x20) return FailAt("in string literal");
      if (c >= 0x80) {
        std::size_t len = detail::Utf8Length(p + pos_, s_.size() - pos_);
        if (len == 0) {
          out += kReplacement;
          ++pos_;
        } else {
          out.append(s_.data() + pos_, len);
          pos_ += len;
        }
        continue;
      }
      ++pos_;  // backslash
      if (pos_ >= s_.size()) return Fail("unexpected end of JSON input");
      char e = s_[pos_++];
      switch (e) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          unsigned cp;
          if (!Hex4(cp)) return false;
          if (cp >= 0xd800 && cp < 0xdc00 && pos_ + 6 <= s_.size() && s_[pos_] == '\\' && s_[pos_ + 1] == 'u') {
            std::size_t save = pos_;
            pos_ += 2;
            unsigned low;
            if (!Hex4(low)) return false;
            if (low >= 0xdc00 && low < 0xe000) {
              AppendUtf8(out, 0x10000 + ((cp - 0xd800) << 10) + (low - 0xdc00));
              break;
            }
            pos_ = save;  // not a pair: the second escape stands alone
          }
          if (cp >= 0xd800 && cp < 0xe000) out += kReplacement;
          else AppendUtf8(out, cp);
          break;
        }
        default:
          --pos_;
          return FailAt("in string escape code");
      }
    }
  }

  std::string_view s_;
  std::size_t pos_ = 0;
  std::size_t last_members_ = 0;
  std::string error_;
};

}  // namespace

std::expected<Value, std::string> ParseFirst(std::string_view text) { return Parser(text).Run(false); }

std::expected<Value, std::string> Parse(std::string_view text) { return Parser(text).Run(true); }

}  // namespace vandrel::json
