// How a record names its JSON keys: a static JsonFields() returning a tuple of Field (key and
// member, in the order they are written) and Embed (a record whose fields count as this one's).
// A key that stands at several depths belongs to the shallowest field that has it; two fields of
// one key at that depth cancel each other. Compile-time declarations only; nothing holds state.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>
#include <tuple>
#include <type_traits>

namespace vandrel::json {

template <class C, class M>
struct Field {
  std::string_view key;
  M C::*member;
};

template <class C, class B>
struct Embed {
  using Base = B;
  B C::*member;
};

template <class T>
concept Record = requires { T::JsonFields(); };

template <class T>
struct IsEmbed : std::false_type {};
template <class C, class B>
struct IsEmbed<Embed<C, B>> : std::true_type {};

namespace detail {

// Number of fields of T with its embedded records' fields spread out.
template <class T>
constexpr std::size_t FlatCount() {
  return std::apply(
      [](const auto&... f) {
        auto one = [](const auto& field) -> std::size_t {
          using F = std::remove_cvref_t<decltype(field)>;
          if constexpr (IsEmbed<F>::value) return FlatCount<typename F::Base>();
          else return 1;
        };
        return (std::size_t{0} + ... + one(f));
      },
      T::JsonFields());
}

struct FlatKey {
  std::string_view key;
  int depth = 0;
};

template <class T, std::size_t N>
constexpr void CollectKeys(std::array<FlatKey, N>& out, std::size_t& i, int depth) {
  std::apply(
      [&](const auto&... f) {
        auto one = [&](const auto& field) {
          using F = std::remove_cvref_t<decltype(field)>;
          if constexpr (IsEmbed<F>::value) CollectKeys<typename F::Base>(out, i, depth + 1);
          else out[i++] = {field.key, depth};
        };
        (one(f), ...);
      },
      T::JsonFields());
}

template <class T>
constexpr auto VisibleFields() {
  constexpr std::size_t n = FlatCount<T>();
  std::array<FlatKey, n> keys{};
  std::size_t i = 0;
  CollectKeys<T>(keys, i, 0);
  std::array<bool, n> visible{};
  for (std::size_t a = 0; a < n; ++a) {
    bool shown = true;
    for (std::size_t b = 0; b < n; ++b) {
      if (a == b || keys[a].key != keys[b].key) continue;
      if (keys[b].depth <= keys[a].depth) shown = false;
    }
    visible[a] = shown;
  }
  return visible;
}

}  // namespace detail

// Per spread-out field of T (in declaration order): whether it is written and read.
template <class T>
inline constexpr auto kVisibleFields = detail::VisibleFields<T>();

// Whether every key of T is written as it stands (printable ASCII that needs no escape).
template <class T>
inline constexpr bool kPlainKeys = [] {
  constexpr std::size_t n = detail::FlatCount<T>();
  std::array<detail::FlatKey, n> keys{};
  std::size_t i = 0;
  detail::CollectKeys<T>(keys, i, 0);
  for (const auto& k : keys)
    for (char c : k.key)
      if (c < 0x20 || c > 0x7e || c == '"' || c == '\\' || c == '<' || c == '>' || c == '&') return false;
  return true;
}();

template <class T>
inline constexpr bool kAllFieldsVisible = [] {
  for (bool v : kVisibleFields<T>)
    if (!v) return false;
  return true;
}();

}  // namespace vandrel::json
