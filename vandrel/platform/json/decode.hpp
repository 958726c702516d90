// Reads JSON text into typed records the way the design tables are meant to be read: a key
// matches the field of the same key regardless of letter case (an exact match preferred), unknown
// keys are ignored, a value of the wrong kind leaves its field as it was and marks the decoding
// failed while the rest is read, null leaves a field as it was (a list or map becomes nil), and a
// fixed-size array is zero-filled when short and cut when long. Text that is not JSON leaves the
// target untouched. Values go straight from the text into the target, no tree between. A custom
// type may end the whole decoding (its JsonDecode calls Abort). A Decoder is one decoding; not
// shared between threads.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "vandrel/platform/json/containers.hpp"
#include "vandrel/platform/json/cursor.hpp"
#include "vandrel/platform/json/encode.hpp"
#include "vandrel/platform/json/fields.hpp"
#include "vandrel/platform/json/number.hpp"
#include "vandrel/platform/json/value.hpp"

namespace vandrel::json {

class Decoder {
 public:
  // Records the first value that did not fit its target; decoding goes on.
  void TypeError(std::string_view what, std::string_view target);
  void TypeError(Kind k, std::string_view literal, std::string_view target);
  // Ends the decoding: nothing after this value is read.
  void Abort(std::string error) {
    if (!aborted_) abort_error_ = std::move(error);
    aborted_ = true;
  }
  bool aborted() const { return aborted_; }
  std::optional<std::string> Result() const;

  std::string_view field() const { return field_; }
  void set_field(std::string_view f) { field_ = f; }

 private:
  std::string first_error_;
  std::string abort_error_;
  bool aborted_ = false;
  std::string_view field_;
};

// A generic value keeps numbers that no double holds as null (and marks the decoding failed).
void NullUnholdableNumbers(Decoder& d, Value& v);

template <class T>
void Decode(Decoder& d, Cursor& c, T& out);

namespace detail {

bool EqualFold(std::string_view a, std::string_view b);

template <class T>
struct RecordEntry {
  std::string_view key;
  std::size_t index;  // among T's spread-out fields
};

template <class T>
void AddEntries(std::vector<RecordEntry<T>>& out, std::size_t& i) {
  std::apply(
      [&](const auto&... f) {
        auto one = [&](const auto& field) {
          using F = std::remove_cvref_t<decltype(field)>;
          if constexpr (IsEmbed<F>::value) {
            std::vector<RecordEntry<typename F::Base>> inner;
            std::size_t n = 0;
            AddEntries(inner, n);
            // inner indices count from 0; ours from where the embedded record starts
            for (const auto& e : inner) out.push_back({e.key, i + e.index});
            i += n;
          } else {
            out.push_back({field.key, i++});
          }
        };
        (one(f), ...);
      },
      T::JsonFields());
}

// Entries of T's visible fields in declaration order, embedded records' fields in place.
template <class T>
const std::vector<RecordEntry<T>>& Entries() {
  static const std::vector<RecordEntry<T>> entries = [] {
    std::vector<RecordEntry<T>> all, visible;
    std::size_t i = 0;
    AddEntries(all, i);
    for (const auto& e : all)
      if (kVisibleFields<T>[e.index]) visible.push_back(e);
    return visible;
  }();
  return entries;
}

// A decoder of one spread-out field of T, and T's in the order of its spread-out fields: a key
// found goes straight to its field's decoder, not past the fields before it.
template <class T>
using FieldDecoder = void (*)(Decoder&, Cursor&, T&);

template <class T>
constexpr auto FieldDecoders();

template <class T>
inline constexpr auto kFieldDecoders = FieldDecoders<T>();

template <class T, std::size_t I>
void DecodeMember(Decoder& d, Cursor& c, T& rec) {
  static constexpr auto kFields = T::JsonFields();
  Decode(d, c, rec.*(std::get<I>(kFields).member));
}

template <class T, std::size_t I, std::size_t J>
void DecodeEmbedded(Decoder& d, Cursor& c, T& rec) {
  static constexpr auto kFields = T::JsonFields();
  using B = typename std::remove_cvref_t<decltype(std::get<I>(kFields))>::Base;
  kFieldDecoders<B>[J](d, c, rec.*(std::get<I>(kFields).member));
}

template <class T, std::size_t I>
constexpr auto DecodersOf() {
  using F = std::remove_cvref_t<decltype(std::get<I>(T::JsonFields()))>;
  if constexpr (IsEmbed<F>::value) {
    return []<std::size_t... J>(std::index_sequence<J...>) {
      return std::array<FieldDecoder<T>, sizeof...(J)>{&DecodeEmbedded<T, I, J>...};
    }(std::make_index_sequence<FlatCount<typename F::Base>()>());
  } else {
    return std::array<FieldDecoder<T>, 1>{&DecodeMember<T, I>};
  }
}

template <class E, std::size_t... N>
constexpr auto Concat(const std::array<E, N>&... parts) {
  std::array<E, (N + ... + 0)> out{};
  std::size_t i = 0;
  ((std::copy(parts.begin(), parts.end(), out.begin() + i), i += N), ...);
  return out;
}

template <class T>
constexpr auto FieldDecoders() {
  return []<std::size_t... I>(std::index_sequence<I...>) {
    return Concat<FieldDecoder<T>>(DecodersOf<T, I>()...);
  }(std::make_index_sequence<std::tuple_size_v<decltype(T::JsonFields())>>());
}

template <class T>
void DecodeRecord(Decoder& d, Cursor& c, T& out) {
  const auto& entries = Entries<T>();
  std::size_t hint = 0;  // rows usually list their keys in field order
  c.Enter();
  while (c.NextElement()) {
    std::string_view key = c.Key();
    const RecordEntry<T>* found = nullptr;
    if (hint < entries.size() && entries[hint].key == key) {
      found = &entries[hint];
    } else {
      for (const auto& e : entries)
        if (e.key == key) {
          found = &e;
          break;
        }
      if (!found)
        for (const auto& e : entries)
          if (EqualFold(e.key, key)) {
            found = &e;
            break;
          }
    }
    if (!found) {
      c.Skip();
      continue;
    }
    hint = static_cast<std::size_t>(found - entries.data()) + 1;
    std::string_view outer = d.field();
    d.set_field(found->key);
    kFieldDecoders<T>[found->index](d, c, out);
    d.set_field(outer);
    if (d.aborted()) return;
  }
}

template <class T>
void DecodeInteger(Decoder& d, std::string_view lit, T& out) {
  if constexpr (std::is_signed_v<T>) {
    std::int64_t i;
    if (!LiteralToInt64(lit, i) || i < std::numeric_limits<T>::min() || i > std::numeric_limits<T>::max())
      return d.TypeError(Kind::kNumber, lit, "integer");
    out = static_cast<T>(i);
  } else {
    std::uint64_t u;
    if (!LiteralToUint64(lit, u) || u > std::numeric_limits<T>::max())
      return d.TypeError(Kind::kNumber, lit, "unsigned integer");
    out = static_cast<T>(u);
  }
}

}  // namespace detail

// Types with a JsonDecode of their own see every value, null included, as a tree.
template <class T>
concept CustomDecoded = !std::is_arithmetic_v<T> && !std::is_same_v<T, std::string> && !detail::IsSlice<T>::value &&
                        !detail::IsStdArray<T>::value && !detail::IsMap<T>::value &&
                        !detail::IsSharedPtr<T>::value && !Record<T>;

template <class T>
void Decode(Decoder& d, Cursor& c, T& out) {
  Kind k = c.Peek();
  // a value of the wrong kind is stepped over
  auto mismatch = [&](std::string_view target) {
    if (k == Kind::kNumber) d.TypeError(k, c.Number(), target);
    else {
      d.TypeError(k, "", target);
      c.Skip();
    }
  };
  if constexpr (std::is_same_v<T, Value>) {
    out = c.Read();
    NullUnholdableNumbers(d, out);
  } else if constexpr (CustomDecoded<T>) {
    JsonDecode(d, c.Read(), out);  // a type's own form, found by argument-dependent lookup
  } else if (k == Kind::kNull) {
    c.Null();
    if constexpr (detail::IsSlice<T>::value || detail::IsMap<T>::value) out.SetNil();
    else if constexpr (detail::IsSharedPtr<T>::value) out.reset();
  } else if constexpr (std::is_same_v<T, bool>) {
    if (k != Kind::kBool) return mismatch("bool");
    out = c.Bool();
  } else if constexpr (std::is_integral_v<T>) {
    if (k != Kind::kNumber) return mismatch("integer");
    detail::DecodeInteger(d, c.Number(), out);
  } else if constexpr (std::is_floating_point_v<T>) {
    if (k != Kind::kNumber) return mismatch("number");
    std::string_view lit = c.Number();
    double x;
    if (!LiteralToDouble(lit, x)) return d.TypeError(k, lit, "number");
    out = static_cast<T>(x);
  } else if constexpr (std::is_same_v<T, std::string>) {
    if (k != Kind::kString) return mismatch("text");
    out.assign(c.String());
  } else if constexpr (detail::IsSlice<T>::value) {
    if (k != Kind::kArray) return mismatch("list");
    out.MakeEmpty();
    c.Enter();
    while (c.NextElement()) {
      Decode(d, c, out.emplace_back());
      if (d.aborted()) return;
    }
  } else if constexpr (detail::IsStdArray<T>::value) {
    if (k != Kind::kArray) return mismatch("list");
    out = {};
    std::size_t i = 0;
    c.Enter();
    while (c.NextElement()) {
      if (i < out.size()) Decode(d, c, out[i++]);
      else c.Skip();
      if (d.aborted()) return;
    }
  } else if constexpr (detail::IsMap<T>::value) {
    using K = typename T::key_type;
    if (k != Kind::kObject) return mismatch("object");
    if (out.IsNil()) out = T::Empty();
    c.Enter();
    while (c.NextElement()) {
      std::string key(c.Key());
      typename T::mapped_type item{};
      Decode(d, c, item);
      if (d.aborted()) return;
      if constexpr (std::is_integral_v<K>) {
        std::int64_t n;
        if (!LiteralToInt64(key, n)) {
          d.TypeError(Kind::kNumber, key, "integer key");
          continue;
        }
        out.insert_or_assign(static_cast<K>(n), std::move(item));
      } else {
        out.insert_or_assign(std::move(key), std::move(item));
      }
    }
  } else if constexpr (detail::IsSharedPtr<T>::value) {
    if (!out) out = std::make_shared<typename T::element_type>();
    Decode(d, c, *out);
  } else {
    if (k != Kind::kObject) return mismatch("object");
    detail::DecodeRecord(d, c, out);
  }
}

namespace detail {

// whole: the text holds one value and white space only; else the first value of the text.
template <class T>
std::optional<std::string> DecodeText(std::string_view text, bool whole, T& out) {
  auto end = Check(text, whole);
  if (!end) return end.error();
  Decoder d;
  Cursor c(text.substr(0, *end));
  Decode(d, c, out);
  return d.Result();
}

}  // namespace detail

// Text that must hold one JSON value. Text that is not JSON leaves the target untouched.
template <class T>
std::optional<std::string> Unmarshal(std::string_view text, T& out) {
  return detail::DecodeText(text, true, out);
}

// The first JSON value of a stream of text (a file); what follows it is not read.
template <class T>
std::optional<std::string> DecodeFirst(std::string_view text, T& out) {
  return detail::DecodeText(text, false, out);
}

}  // namespace vandrel::json
