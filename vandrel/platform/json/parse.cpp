/*
 * Reads JSON text by recursive descent, either into a Value tree or, when the target pointer is
 * null, only checking the grammar. Each entry function makes its own Parser, whose single position
 * moves forward as Run and the Parse methods call one another. A method returns false once it has
 * stored a message, and that false passes straight up to Run, which hands the message out. Strings
 * are decoded on the way, while numbers stay as their literal text.
 */
#include "vandrel/platform/json/value.hpp"

#include <fmt/format.h>

#include "vandrel/platform/json/strings.hpp"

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

// Each nested array or object takes more of the call stack, so this bounds the recursion. The
// outermost container counts as 1: 10000 levels are read, the next one fails.
constexpr int kMaxDepth = 10000;

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Shows one byte, not one character, for an error message: a line feed gives '\x0a', and a
// two-byte letter shows only its first byte.
std::string Quoted(char c) {
  auto u = static_cast<unsigned char>(c);
  if (c == '\'') return "'\\''";
  if (u >= 0x20 && u < 0x7f) return fmt::format("'{}'", c);
  return fmt::format("'\\x{:02x}'", u);
}

class Parser {
 public:
  explicit Parser(std::string_view text) : s_(text) {}

  // Reads one value into v (or only checks it when v is null); the offset where it ends.
  std::expected<std::size_t, std::string> Run(bool whole, Value* v) {
    SkipSpace();
    // Without whole, blank text gives "EOF" but a value cut short gives "unexpected end of JSON
    // input", so a caller can tell the two apart.
    if (pos_ == s_.size()) return std::unexpected(whole ? "unexpected end of JSON input" : "EOF");
    if (!ParseValue(v, 0)) return std::unexpected(std::move(error_));
    // Taken before trailing space is skipped, so the offset is just past the value itself.
    std::size_t end = pos_;
    if (whole) {
      SkipSpace();
      if (pos_ < s_.size())
        return std::unexpected("invalid character " + Quoted(s_[pos_]) + " after top-level value");
    }
    return end;
  }

 private:
  bool Fail(std::string message) {
    // The first message wins. Returning false lets a caller fail and leave in one statement.
    if (error_.empty()) error_ = std::move(message);
    return false;
  }
  // The message quotes the byte at pos_, so pos_ must still rest on the offending byte when this
  // is called.
  bool FailAt(std::string_view context) {
    if (pos_ >= s_.size()) return Fail("unexpected end of JSON input");
    return Fail(fmt::format("invalid character {} {}", Quoted(s_[pos_]), context));
  }

  void SkipSpace() {
    while (pos_ < s_.size() && IsSpace(s_[pos_])) ++pos_;
  }

  // Matches from the first letter again, as ParseValue has only looked at it. What follows the
  // word is left to the caller: in "truex" the x is refused there.
  bool Literal(std::string_view word) {
    for (char c : word) {
      if (pos_ >= s_.size()) return Fail("unexpected end of JSON input");
      if (s_[pos_] != c) return FailAt("in literal");
      ++pos_;
    }
    return true;
  }

  // v null: check only, build nothing.
  bool ParseValue(Value* v, int depth) {
    if (pos_ >= s_.size()) return Fail("unexpected end of JSON input");
    char c = s_[pos_];
    switch (c) {
      case '{': return ParseObject(v, depth + 1);
      case '[': return ParseArray(v, depth + 1);
      case '"': Set(v, Kind::kString); return ParseString(v ? &v->text : nullptr);
      case 't': Set(v, Kind::kBool); if (v) v->boolean = true; return Literal("true");
      case 'f': Set(v, Kind::kBool); return Literal("false");
      case 'n': Set(v, Kind::kNull); return Literal("null");
      default:
        if (c == '-' || (c >= '0' && c <= '9')) return ParseNumber(v);
        return FailAt("looking for beginning of value");
    }
  }

  static void Set(Value* v, Kind k) {
    if (v) v->kind = k;
  }

  bool ParseArray(Value* v, int depth) {
    if (depth > kMaxDepth) return Fail("exceeded max depth");
    Set(v, Kind::kArray);
    ++pos_;
    SkipSpace();
    // The empty array is settled before the loop. Inside it a value must follow each comma, so
    // "[1,]" fails at the bracket.
    if (pos_ < s_.size() && s_[pos_] == ']') {
      ++pos_;
      return true;
    }
    for (;;) {
      SkipSpace();
      // The element is filled in place. The recursion grows only lists beneath it, so the pointer
      // holds until the next element is added.
      if (!ParseValue(v ? &v->items.emplace_back() : nullptr, depth)) return false;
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

  bool ParseObject(Value* v, int depth) {
    if (depth > kMaxDepth) return Fail("exceeded max depth");
    Set(v, Kind::kObject);
    ++pos_;
    SkipSpace();
    if (pos_ < s_.size() && s_[pos_] == '}') {
      ++pos_;
      return true;
    }
    // rows of a table have the same keys: room for as many members as the last object had
    if (v) v->members.reserve(last_members_);
    for (;;) {
      SkipSpace();
      if (pos_ >= s_.size()) return Fail("unexpected end of JSON input");
      if (s_[pos_] != '"') return FailAt("looking for beginning of object key string");
      // Members are appended as they come, without looking the key up: a repeated key leaves two
      // entries, in text order.
      Member* m = v ? &v->members.emplace_back() : nullptr;
      if (!ParseString(m ? &m->key : nullptr)) return false;
      SkipSpace();
      if (pos_ >= s_.size()) return Fail("unexpected end of JSON input");
      if (s_[pos_] != ':') return FailAt("after object key");
      ++pos_;
      SkipSpace();
      if (!ParseValue(m ? &m->value : nullptr, depth)) return false;
      SkipSpace();
      if (pos_ >= s_.size()) return Fail("unexpected end of JSON input");
      if (s_[pos_] == ',') {
        ++pos_;
        continue;
      }
      if (s_[pos_] == '}') {
        ++pos_;
        // Inner objects close first and set this too, so the count may not suit the next object.
        // It only sizes a reservation, so a poor guess does not change the result.
        if (v) last_members_ = v->members.size();
        return true;
      }
      return FailAt("after object key:value pair");
    }
  }

  bool ParseNumber(Value* v) {
    std::size_t start = pos_;
    auto digit = [&] { return pos_ < s_.size() && s_[pos_] >= '0' && s_[pos_] <= '9'; };
    if (s_[pos_] == '-') ++pos_;
    if (!digit()) return FailAt("in numeric literal");
    // A leading zero ends the integer part: of "012" only the 0 is taken, and the caller then
    // refuses the 1.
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
    // No conversion and no range check here, so 1e999 is accepted as text.
    if (v) {
      v->kind = Kind::kNumber;
      v->text.assign(s_.substr(start, pos_ - start));
    }
    return true;
  }

  // out null: check only.
  bool ParseString(std::string* out) {
    // ReadString moves pos_ itself and leaves it on the offending byte, which is what FailAt then
    // quotes.
    switch (detail::ReadString(s_, pos_, out)) {
      case detail::StringError::kNone: return true;
      case detail::StringError::kEnd: return Fail("unexpected end of JSON input");
      case detail::StringError::kControl: return FailAt("in string literal");
      case detail::StringError::kEscape: return FailAt("in string escape code");
      case detail::StringError::kHex: return FailAt("in \\u hexadecimal character escape");
    }
    return false;
  }

  // A view: the text must outlive Run. The tree copies what it keeps and does not point into it.
  std::string_view s_;
  std::size_t pos_ = 0;
  std::size_t last_members_ = 0;
  // Empty means no failure so far. Run moves it out and pos_ is not rewound, so a Parser serves
  // for one Run.
  std::string error_;
};

}  // namespace

// Text after the first value is not looked at: "1 x" gives 1.
std::expected<Value, std::string> ParseFirst(std::string_view text) {
  Value v;
  auto r = Parser(text).Run(false, &v);
  if (!r) return std::unexpected(std::move(r.error()));
  return v;
}

std::expected<Value, std::string> Parse(std::string_view text) {
  Value v;
  auto r = Parser(text).Run(true, &v);
  if (!r) return std::unexpected(std::move(r.error()));
  return v;
}

// Builds no tree. With whole false the offset counts leading space too: "  12 x" gives 4.
std::expected<std::size_t, std::string> Check(std::string_view text, bool whole) {
  return Parser(text).Run(whole, nullptr);
}

}  // namespace vandrel::json
