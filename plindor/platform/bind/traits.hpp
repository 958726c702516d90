// Type traits shared by the binding engine and the JSON writer of declared types.
// Compile-time only.
#pragma once

#include <boost/json/value.hpp>

#include <chrono>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "plindor/platform/sys_time.hpp"

namespace plindor::bind::detail {

template <class T>
struct VectorOf : std::false_type {};
template <class T, class A>
struct VectorOf<std::vector<T, A>> : std::true_type {
  using Elem = T;
};
template <class T>
struct OptionalOf : std::false_type {};
template <class T>
struct OptionalOf<std::optional<T>> : std::true_type {
  using Inner = T;
};

template <class T>
concept Record = requires { T::BindFields(); };
template <class T>
concept Integer = std::is_integral_v<T> && !std::is_same_v<T, bool>;
template <class T>
concept List = VectorOf<T>::value;
template <class T>
concept OptionalList = OptionalOf<T>::value && VectorOf<typename OptionalOf<T>::Inner>::value;

template <class T>
concept TimePoint = std::is_same_v<T, SysTime>;

// The zero-value test of "required" and of fields left out of the JSON when empty.
template <class M>
bool IsZero(const M& v) {
  if constexpr (std::is_same_v<M, std::string> || List<M>) return v.empty();
  else if constexpr (OptionalOf<M>::value) return !v.has_value();
  else if constexpr (std::is_same_v<M, boost::json::value>) return v.is_null();
  else if constexpr (std::is_arithmetic_v<M>) return v == M{};
  else return false;
}

}  // namespace plindor::bind::detail
