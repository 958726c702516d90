/*
 * Pulls numbers, strings and whole values out of JSON text by moving one position forward over it.
 * The text was checked beforehand, so the loops look for the end of a value without testing its
 * grammar again. Skip and Read choose by Peek, which also steps over leading white space; Number
 * and String expect to stand on the value's first byte.
 */
#include "vandrel/platform/json/cursor.hpp"

#include "vandrel/platform/json/strings.hpp"
#include "vandrel/platform/json/utf8.hpp"

#include <array>

namespace vandrel::json {

namespace {

// The bytes a number literal is made of.
constexpr auto kNumberByte = [] {
  std::array<bool, 256> t{};
  for (unsigned char c : std::string_view("0123456789-+.eE")) t[c] = true;
  return t;
}();

}  // namespace

// For "-12.5e3," it stops at the comma and returns "-12.5e3".
std::string_view Cursor::Number() {
  std::size_t start = pos_;
  while (pos_ < s_.size() && kNumberByte[static_cast<unsigned char>(s_[pos_])]) ++pos_;
  return s_.substr(start, pos_ - start);
}

std::string_view Cursor::String() {
  const auto* p = reinterpret_cast<const unsigned char*>(s_.data());
  std::size_t start = pos_ + 1, at = start;
  // most strings need no decoding: plain bytes and valid UTF-8 up to the closing quote
  for (;;) {
    while (detail::kPlainByte[p[at]]) ++at;  // the text was checked: a closing quote comes
    unsigned char c = p[at];
    if (c == '"') {
      pos_ = at + 1;
      return s_.substr(start, at - start);
    }
    // pos_ still stands at the opening quote, so ReadString decodes the string from its start.
    if (c == '\\') break;
    if (c < 0x80) {
      ++at;
      continue;
    }
    std::size_t len = detail::Utf8Length(p + at, s_.size() - at);
    if (len == 0) break;
    at += len;
  }
  scratch_.clear();
  detail::ReadString(s_, pos_, &scratch_);
  return scratch_;
}

void Cursor::Skip() {
  switch (Peek()) {
    case Kind::kObject:
    case Kind::kArray: {
      // strings may hold brackets: step over them whole
      int depth = 0;
      // Peek left pos_ on the opening bracket, so the first pass makes depth 1; for [{"a":1}] it
      // goes 1, 2, 1, 0.
      do {
        char c = s_[pos_];
        if (c == '"') {
          String();
          continue;
        }
        if (c == '{' || c == '[') ++depth;
        else if (c == '}' || c == ']') --depth;
        ++pos_;
      } while (depth > 0);
      break;
    }
    case Kind::kString: String(); break;
    case Kind::kBool: Bool(); break;
    case Kind::kNull: Null(); break;
    case Kind::kNumber: Number(); break;
  }
}

Value Cursor::Read() {
  Value v;
  v.kind = Peek();
  switch (v.kind) {
    case Kind::kNull: Null(); break;
    case Kind::kBool: v.boolean = Bool(); break;
    case Kind::kNumber: v.text = Number(); break;
    // The text is copied, as the view may point into scratch_, which a later string overwrites.
    case Kind::kString: v.text = String(); break;
    case Kind::kArray:
      Enter();
      while (NextElement()) v.items.push_back(Read());
      break;
    case Kind::kObject:
      Enter();
      while (NextElement()) {
        Member m;
        m.key = Key();
        m.value = Read();
        // Repeated keys are all kept, in document order.
        v.members.push_back(std::move(m));
      }
      break;
  }
  return v;
}

}  // namespace vandrel::json
