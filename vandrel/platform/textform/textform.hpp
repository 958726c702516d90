// The default text form of values in log lines: a record as its field values in braces, a list
// in brackets, a keyed map as map[key:value ...] in key order, blanks between elements, texts as
// they are, a missing reference as <nil>, doubles in their shortest %g form. Pure functions;
// thread-safe.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "vandrel/platform/json/containers.hpp"
#include "vandrel/platform/json/fields.hpp"
#include "vandrel/platform/json/value.hpp"

namespace vandrel::textform {

void AppendDouble(std::string& out, double d);
void AppendValue(std::string& out, const json::Value& v);

template <class T>
void Append(std::string& out, const T& v);

namespace detail {
template <class T> struct IsSlice : std::false_type {};
template <class T> struct IsSlice<json::Slice<T>> : std::true_type {};
template <class T> struct IsMap : std::false_type {};
template <class K, class V> struct IsMap<json::Map<K, V>> : std::true_type {};
template <class T> struct IsArray : std::false_type {};
template <class T, std::size_t N> struct IsArray<std::array<T, N>> : std::true_type {};
template <class T, class A> struct IsArray<std::vector<T, A>> : std::true_type {};
template <class T> struct IsSharedPtr : std::false_type {};
template <class T> struct IsSharedPtr<std::shared_ptr<T>> : std::true_type {};
template <class T> struct IsVariant : std::false_type {};
template <class... T> struct IsVariant<std::variant<T...>> : std::true_type {};

template <class Range>
void AppendList(std::string& out, const Range& r) {
  out += '[';
  bool first = true;
  for (const auto& item : r) {
    if (!first) out += ' ';
    first = false;
    Append(out, item);
  }
  out += ']';
}

template <class T>
void AppendRecord(std::string& out, const T& rec) {
  out += '{';
  bool first = true;
  std::apply(
      [&](const auto&... f) {
        auto one = [&](const auto& field) {
          if (!first) out += ' ';
          first = false;
          Append(out, rec.*(field.member));  // an embedded record stands as one braced value
        };
        (one(f), ...);
      },
      T::JsonFields());
  out += '}';
}
}  // namespace detail

template <class T>
void Append(std::string& out, const T& v) {
  if constexpr (std::is_same_v<T, bool>) {
    out += v ? "true" : "false";
  } else if constexpr (std::is_integral_v<T>) {
    out += std::to_string(v);
  } else if constexpr (std::is_floating_point_v<T>) {
    AppendDouble(out, static_cast<double>(v));
  } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
    out += std::string_view(v);
  } else if constexpr (std::is_same_v<T, json::Value>) {
    AppendValue(out, v);
  } else if constexpr (detail::IsSlice<T>::value || detail::IsArray<T>::value) {
    detail::AppendList(out, v);
  } else if constexpr (detail::IsMap<T>::value) {
    out += "map[";
    bool first = true;
    for (const auto& [k, val] : v) {
      if (!first) out += ' ';
      first = false;
      Append(out, k);
      out += ':';
      Append(out, val);
    }
    out += ']';
  } else if constexpr (detail::IsSharedPtr<T>::value) {
    if (!v) out += "<nil>";
    else Append(out, *v);
  } else if constexpr (detail::IsVariant<T>::value) {
    std::visit([&](const auto& alt) { Append(out, alt); }, v);
  } else {
    static_assert(json::Record<T>, "no text form for this type");
    detail::AppendRecord(out, v);
  }
}

// The text form of v, for a "{}" of a log line.
template <class T>
std::string Text(const T& v) {
  std::string out;
  Append(out, v);
  return out;
}

}  // namespace vandrel::textform
