// How a record names its JSON keys: a static JsonFields() returning a tuple of Field (key and
// member, in the order they are written) and Embed (a record whose fields count as this one's).
// Compile-time declarations only; nothing here holds state.
#pragma once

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
  B C::*member;
};

template <class T>
concept Record = requires { T::JsonFields(); };

template <class T>
struct IsEmbed : std::false_type {};
template <class C, class B>
struct IsEmbed<Embed<C, B>> : std::true_type {};

}  // namespace vandrel::json
