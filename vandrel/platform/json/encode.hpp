// The exporter's JSON writer, in the form the game servers read: compact; record fields in
// declaration order; map keys in ascending text order; "<", ">", "&", U+2028 and U+2029 escaped;
// doubles in their shortest round-trip form (exponent below 1e-6 and from 1e21 up); a NaN or an
// infinity fails the whole value. An Encoder is one write; not shared between threads.
#pragma once

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "vandrel/platform/json/containers.hpp"
#include "vandrel/platform/json/fields.hpp"
#include "vandrel/platform/json/value.hpp"

namespace vandrel::json {

class Encoder {
 public:
  std::string& out() { return out_; }
  bool failed() const { return !error_.empty(); }
  const std::string& error() const { return error_; }
  void Fail(std::string error) {
    if (error_.empty()) error_ = std::move(error);
  }

  void Null() { out_ += "null"; }
  void Bool(bool b) { out_ += b ? "true" : "false"; }
  void Int(std::int64_t i) {
    char buf[24];
    out_.append(buf, std::to_chars(buf, buf + sizeof buf, i).ptr);
  }
  void Uint(std::uint64_t u) {
    char buf[24];
    out_.append(buf, std::to_chars(buf, buf + sizeof buf, u).ptr);
  }
  void Double(double d);
  void String(std::string_view s);
  void Key(std::string_view k) {
    String(k);
    out_ += ':';
  }
  void Char(char c) { out_ += c; }

 private:
  std::string out_;
  std::string error_;
};

// A parsed JSON value written back as the game servers' generic decoding holds it: numbers as
// doubles, object keys sorted with the last duplicate winning.
void JsonEncode(Encoder& e, const Value& v);

namespace detail {
template <class T> struct IsSlice : std::false_type {};
template <class T> struct IsSlice<Slice<T>> : std::true_type {};
template <class T> struct IsMap : std::false_type {};
template <class K, class V> struct IsMap<Map<K, V>> : std::true_type {};
template <class T> struct IsStdArray : std::false_type {};
template <class T, std::size_t N> struct IsStdArray<std::array<T, N>> : std::true_type {};
template <class T> struct IsStdVector : std::false_type {};
template <class T, class A> struct IsStdVector<std::vector<T, A>> : std::true_type {};
template <class T> struct IsSharedPtr : std::false_type {};
template <class T> struct IsSharedPtr<std::shared_ptr<T>> : std::true_type {};
template <class T> struct IsVariant : std::false_type {};
template <class... T> struct IsVariant<std::variant<T...>> : std::true_type {};
}  // namespace detail

template <class T>
void Encode(Encoder& e, const T& v);

// Writes the fields of rec (a record inside Top, or Top itself); i counts Top's spread-out fields.
template <class Top, class T>
void EncodeFields(Encoder& e, const T& rec, bool& first, std::size_t& i) {
  std::apply(
      [&](const auto&... f) {
        auto one = [&](const auto& field) {
          using F = std::remove_cvref_t<decltype(field)>;
          if constexpr (IsEmbed<F>::value) {
            EncodeFields<Top>(e, rec.*(field.member), first, i);
          } else {
            // an embedded field hidden by a shallower one of the same key is not written
            if (kAllFieldsVisible<Top> || kVisibleFields<Top>[i]) {
              if (!first) e.Char(',');
              first = false;
              e.Key(field.key);
              Encode(e, rec.*(field.member));
            }
            ++i;
          }
        };
        (one(f), ...);
      },
      T::JsonFields());
}

template <class Range>
void EncodeList(Encoder& e, const Range& r) {
  e.Char('[');
  bool first = true;
  for (const auto& item : r) {
    if (!first) e.Char(',');
    first = false;
    Encode(e, item);
  }
  e.Char(']');
}

template <class K, class V>
void EncodeMap(Encoder& e, const Map<K, V>& m) {
  e.Char('{');
  if constexpr (std::is_integral_v<K>) {
    std::vector<std::pair<std::string, const V*>> keyed;
    keyed.reserve(m.size());
    for (const auto& [k, v] : m) keyed.emplace_back(std::to_string(k), &v);
    std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    bool first = true;
    for (const auto& [k, v] : keyed) {
      if (!first) e.Char(',');
      first = false;
      e.Key(k);
      Encode(e, *v);
    }
  } else {
    bool first = true;
    for (const auto& [k, v] : m) {
      if (!first) e.Char(',');
      first = false;
      e.Key(k);
      Encode(e, v);
    }
  }
  e.Char('}');
}

template <class T>
void Encode(Encoder& e, const T& v) {
  if constexpr (std::is_same_v<T, bool>) {
    e.Bool(v);
  } else if constexpr (std::is_integral_v<T> && std::is_signed_v<T>) {
    e.Int(v);
  } else if constexpr (std::is_integral_v<T>) {
    e.Uint(v);
  } else if constexpr (std::is_floating_point_v<T>) {
    e.Double(static_cast<double>(v));
  } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
    e.String(v);
  } else if constexpr (detail::IsSlice<T>::value) {
    if (v.IsNil()) e.Null();
    else EncodeList(e, v);
  } else if constexpr (detail::IsStdArray<T>::value || detail::IsStdVector<T>::value) {
    EncodeList(e, v);
  } else if constexpr (detail::IsMap<T>::value) {
    if (v.IsNil()) e.Null();
    else EncodeMap(e, v);
  } else if constexpr (detail::IsSharedPtr<T>::value) {
    if (!v) e.Null();
    else Encode(e, *v);
  } else if constexpr (detail::IsVariant<T>::value) {
    std::visit([&](const auto& alt) { Encode(e, alt); }, v);
  } else if constexpr (Record<T>) {
    e.Char('{');
    bool first = true;
    std::size_t i = 0;
    EncodeFields<T>(e, v, first, i);
    e.Char('}');
  } else {
    JsonEncode(e, v);  // custom form, found by argument-dependent lookup
  }
}

// One compact value followed by a line feed, or the reason it cannot be written.
template <class T>
std::expected<std::string, std::string> Marshal(const T& v) {
  Encoder e;
  Encode(e, v);
  if (e.failed()) return std::unexpected(e.error());
  e.out() += '\n';
  return std::move(e.out());
}

}  // namespace vandrel::json
