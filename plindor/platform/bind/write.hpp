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
#include <utility>

namespace plindor::bind {

namespace detail {

template <Record T>
void WriteFields(const T& v, boost::json::object& out);

// The members a record writes, its bases' included: its object is made that large at once.
template <Record T>
constexpr std::size_t FieldCount();
template <class F>
constexpr std::size_t CountOf(const F&) {
  return 1;
}
template <class B>
constexpr std::size_t CountOf(Base<B>) {
  return FieldCount<B>();
}
template <Record T>
constexpr std::size_t FieldCount() {
  return std::apply([](const auto&... d) { return (std::size_t{0} + ... + CountOf(d)); }, T::BindFields());
}

// Every value of the tree is made in `sp`, the storage of the object it goes into.
template <class M>
boost::json::value ToJson(const M& v, const Opts& o, const boost::json::storage_ptr& sp) {
  if constexpr (std::is_same_v<M, boost::json::value>) {
    return boost::json::value(v, sp);
  } else if constexpr (std::is_same_v<M, std::string>) {
    return boost::json::value(boost::json::string_view(v.data(), v.size()), sp);
  } else if constexpr (std::is_same_v<M, bool>) {
    return boost::json::value(v, sp);
  } else if constexpr (Integer<M> && std::is_signed_v<M>) {
    return boost::json::value(static_cast<std::int64_t>(v), sp);
  } else if constexpr (Integer<M>) {
    return boost::json::value(static_cast<std::uint64_t>(v), sp);
  } else if constexpr (std::is_floating_point_v<M>) {
    return boost::json::value(static_cast<double>(v), sp);
  } else if constexpr (TimePoint<M>) {
    const std::string text = FormatRfc3339(v);
    return boost::json::value(boost::json::string_view(text.data(), text.size()), sp);
  } else if constexpr (Record<M>) {
    boost::json::object obj(sp);
    obj.reserve(FieldCount<M>());
    WriteFields(v, obj);
    return boost::json::value(std::move(obj));
  } else if constexpr (OptionalOf<M>::value) {
    if (!v) return boost::json::value(nullptr, sp);
    return ToJson(*v, o, sp);
  } else if constexpr (List<M>) {
    if (v.empty() && o.null_empty) return boost::json::value(nullptr, sp);
    boost::json::array arr(sp);
    arr.reserve(v.size());
    for (const auto& e : v) arr.push_back(ToJson(e, Opts{}, sp));
    return boost::json::value(std::move(arr));
  } else {
    static_assert(sizeof(M) == 0, "field type the JSON writer cannot write");
  }
}

template <class T, class C, class M>
void WriteField(const T& obj, const Field<C, M>& d, boost::json::object& out) {
  const M& v = obj.*d.member;
  if (d.opts.omitempty && IsZero(v)) return;
  out[boost::json::string_view(d.json.data(), d.json.size())] = ToJson(v, d.opts, out.storage());
}
template <class T, class B>
void WriteField(const T& obj, Base<B>, boost::json::object& out) {
  WriteFields(static_cast<const B&>(obj), out);
}

template <Record T>
void WriteFields(const T& v, boost::json::object& out) {
  std::apply([&](const auto&... d) { (WriteField(v, d, out), ...); }, T::BindFields());
}

// Whether a record (its bases included) has a member that is already a JSON value: only those
// gain from being written from an rvalue, which moves such a member (a page's rows) in.
template <class C, class M>
constexpr bool IsValueField(const Field<C, M>&) {
  return std::is_same_v<M, boost::json::value>;
}
template <Record T>
constexpr bool HoldsValue();
template <class B>
constexpr bool IsValueField(Base<B>) {
  return HoldsValue<B>();
}
template <Record T>
constexpr bool HoldsValue() {
  return std::apply([](const auto&... d) { return (false || ... || IsValueField(d)); }, T::BindFields());
}

template <Record T>
void MoveFields(T& v, boost::json::object& out);
template <class T, class B>
void MoveField(T& obj, Base<B>, boost::json::object& out);

template <class T, class C, class M>
void MoveField(T& obj, const Field<C, M>& d, boost::json::object& out) {
  if constexpr (std::is_same_v<M, boost::json::value>) {
    M& v = obj.*d.member;
    if (d.opts.omitempty && IsZero(v)) return;
    out[boost::json::string_view(d.json.data(), d.json.size())] = boost::json::value(std::move(v), out.storage());
  } else {
    WriteField(std::as_const(obj), d, out);
  }
}
template <Record T>
void MoveFields(T& v, boost::json::object& out) {
  std::apply([&](const auto&... d) { (MoveField(v, d, out), ...); }, T::BindFields());
}
template <class T, class B>
void MoveField(T& obj, Base<B>, boost::json::object& out) {
  MoveFields(static_cast<B&>(obj), out);
}

}  // namespace detail

// The record as a JSON object made in `sp` (the default heap when none is given).
template <detail::Record T>
boost::json::value ToJsonValue(const T& v, const boost::json::storage_ptr& sp = {}) {
  boost::json::object obj(sp);
  obj.reserve(detail::FieldCount<T>());
  detail::WriteFields(v, obj);
  return boost::json::value(std::move(obj));
}

// The same of a record given up: its JSON-value members are moved into the object, not copied.
template <detail::Record T>
boost::json::value ToJsonValue(T&& v, const boost::json::storage_ptr& sp = {})
  requires(!std::is_lvalue_reference_v<T>)
{
  if constexpr (!detail::HoldsValue<T>()) {
    return ToJsonValue(std::as_const(v), sp);
  } else {
    boost::json::object obj(sp);
    obj.reserve(detail::FieldCount<T>());
    detail::MoveFields(v, obj);
    return boost::json::value(std::move(obj));
  }
}

}  // namespace plindor::bind
