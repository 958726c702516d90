// The one way a number reaches a smaller integer type (a 32-bit column, a C library's int
// length): the value when the target holds it exactly, nothing otherwise, so a caller refuses
// the value instead of wrapping it onto another. Pure functions.
#pragma once

#include <concepts>
#include <optional>
#include <utility>

namespace plindor {

template <std::integral To, std::integral From>
  requires(!std::same_as<To, bool> && !std::same_as<From, bool>)
constexpr std::optional<To> Narrow(From v) {
  if (!std::in_range<To>(v)) return std::nullopt;
  return static_cast<To>(v);
}

}  // namespace plindor
