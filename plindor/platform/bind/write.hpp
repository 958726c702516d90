// JSON writing of declared types: members in declaration order under their JSON keys, base
// records flattened in place. Heavy templates: include only where types are defined (through
// define.hpp). Pure functions; thread-safe.
#pragma once

#include "plindor/platform/bind/fields.hpp"
#include "plindor/platform/bind/text.hpp"
#include "plindor/platform/bind/traits.hpp"

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <cstdint>
#include <tuple>
#include <type_traits>

namespace plindor::bind {

namespace detail {

template <Record T>
void WriteFields(const T& v, boost::json::object& out);

template <class M>
boost::json::value ToJson(const M& v, const Opts& o) {
  if constexpr (std::is_same_v<M, boost::json::value>) {
    return v;
  } else if constexpr (std::is_same_v<M, std::string>) {
    return boost::json::value(boost::json::string_view(v.data(), v.size()));
  } else if constexpr (std::is_same_v<M, bool>) {
    return boost::json::value(v);
  } else if constexpr (Integer<M> && std::is_signed_v<M>) {
    return boost::json::value(static_cast<std::int64_t>(v));
  } else if constexpr (Integer<M>) {
    return boost::json::value(static_cast<std::uint64_t>(v));
  } else if constexpr (std::is_floating_point_v<M>) {
    return boost::json::value(static_cast<double>(v));
  } else if constexpr (TimePoint<M>) {
    return boost::json::value(FormatRfc3339(v));
  } else if constexpr (Record<M>) {
    boost::json::object obj;
    WriteFields(v, obj);
    return obj;
  } else if constexpr (OptionalOf<M>::value) {
    if (!v) return nullptr;
    return ToJson(*v, o);
  } else if constexpr (List<M>) {
    if (v.empty() && o.null_empty) return nullptr;
    boost::json::array arr;
    arr.reserve(v.size());
    for (const auto& e : v) arr.push_back(ToJson(e, Opts{}));
    return arr;
  } else {
    static_assert(sizeof(M) == 0, "field type the JSON writer cannot write");
  }
}

template <class T, class C, class M>
void WriteField(const T& obj, const Field<C, M>& d, boost::json::object& out) {
  const M& v = obj.*d.member;
  if (d.opts.omitempty && IsZero(v)) return;
  out[boost::json::string_view(d.json.data(), d.json.size())] = ToJson(v, d.opts);
}
template <class T, class B>
void WriteField(const T& obj, Base<B>, boost::json::object& out) {
  WriteFields(static_cast<const B&>(obj), out);
}

template <Record T>
void WriteFields(const T& v, boost::json::object& out) {
  std::apply([&](const auto&... d) { (WriteField(v, d, out), ...); }, T::BindFields());
}

}  // namespace detail

template <detail::Record T>
boost::json::value ToJsonValue(const T& v) {
  boost::json::object obj;
  detail::WriteFields(v, obj);
  return obj;
}

}  // namespace plindor::bind
