// A reader over text already checked to hold one well-formed JSON value: the decoder pulls
// values from it in document order without building a tree. Strings come back as views into
// the text, or into the cursor's own buffer when they hold escapes or bytes that are not UTF-8
// (valid until the next string). One cursor per decoding; not shared between threads.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "vandrel/platform/json/value.hpp"

namespace vandrel::json {

class Cursor {
 public:
  explicit Cursor(std::string_view text) : s_(text) {}

  // Kind of the next value.
  Kind Peek() {
    SkipSpace();
    switch (s_[pos_]) {
      case '{': return Kind::kObject;
      case '[': return Kind::kArray;
      case '"': return Kind::kString;
      case 't':
      case 'f': return Kind::kBool;
      case 'n': return Kind::kNull;
      default: return Kind::kNumber;
    }
  }

  std::string_view Number();
  bool Bool() {
    bool t = s_[pos_] == 't';
    pos_ += t ? 4 : 5;
    return t;
  }
  void Null() { pos_ += 4; }
  std::string_view String();

  // Consume the opening bracket; then Next... before each element answers whether one follows
  // (and consumes the closing bracket when none does).
  void Enter() { ++pos_; }
  bool NextElement() {
    SkipSpace();
    char c = s_[pos_];
    if (c == ']' || c == '}') {
      ++pos_;
      return false;
    }
    if (c == ',') ++pos_;
    return true;
  }
  // An object member's key, past its colon.
  std::string_view Key() {
    SkipSpace();
    std::string_view k = String();
    SkipSpace();
    ++pos_;  // colon
    return k;
  }

  void Skip();
  // The next value as a tree.
  Value Read();

 private:
  void SkipSpace() {
    while (s_[pos_] == ' ' || s_[pos_] == '\n' || s_[pos_] == '\r' || s_[pos_] == '\t') ++pos_;
  }

  std::string_view s_;
  std::size_t pos_ = 0;
  std::string scratch_;
};

}  // namespace vandrel::json
