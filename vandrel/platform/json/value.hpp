// A parsed JSON document as the exporter reads it. Numbers keep their literal text so that
// integer and floating targets convert it exactly; object members keep document order and
// duplicate keys. Plain data: safe to share read-only between threads.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace vandrel::json {

enum class Kind : std::uint8_t { kNull, kBool, kNumber, kString, kArray, kObject };

struct Member;

struct Value {
  Kind kind = Kind::kNull;
  bool boolean = false;
  std::string text;             // number literal, or string contents (UTF-8; bad bytes became U+FFFD)
  std::vector<Value> items;     // array elements
  std::vector<Member> members;  // object members in document order

  bool IsNull() const { return kind == Kind::kNull; }
};

struct Member {
  std::string key;
  Value value;
};

// Name of a kind as decoding errors print it ("string", "number", "array", ...).
std::string_view KindName(Kind k);

// The first JSON value of text (leading white space allowed); whatever follows it is not read.
// Empty input gives the error "EOF".
std::expected<Value, std::string> ParseFirst(std::string_view text);
// Text that must hold exactly one JSON value, with only white space around it.
std::expected<Value, std::string> Parse(std::string_view text);
// Checks without building: the offset where the (first) value ends, or the error Parse gives.
std::expected<std::size_t, std::string> Check(std::string_view text, bool whole);

}  // namespace vandrel::json
