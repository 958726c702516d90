// The binding engine: fills a declared form from a plain request by its form keys or JSON keys,
// then enforces its validation tags. Heavy templates: include only where forms are defined
// (through define.hpp), never from a form header. Pure functions of their arguments; thread-safe.
#pragma once

#include "plindor/platform/bind/error.hpp"
#include "plindor/platform/bind/fields.hpp"
#include "plindor/platform/bind/form.hpp"
#include "plindor/platform/bind/key_record.hpp"
#include "plindor/platform/bind/text.hpp"
#include "plindor/platform/bind/traits.hpp"

#include <boost/json/value.hpp>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

namespace plindor::bind {

namespace detail {

// Where the values of a binding come from.
enum class Source { Query, Form, Json };
Source Pick(const Input& in, Way way);

// Decoded pairs of the form fields (when with_body) followed by those of the query string.
std::optional<BindError> CollectPairs(const Input& in, bool with_body, Pairs& out);
// A JSON text into a document bounded in memory and in depth (json::ReadBounded); past either it
// is refused as too large. The document keeps the arena it was read into.
std::expected<boost::json::value, BindError> ParseJson(std::string_view text);

BindError Unparsable(std::string_view key, std::string_view want, ParseFailure why);
BindError NotUtf8(std::string_view key);
BindError Mismatch(std::string_view key, std::string_view want, const boost::json::value& got);
BindError RuleFailed(std::string_view form, std::vector<FieldError> fields);

template <class M>
constexpr std::string_view TypeName() {
  if constexpr (std::is_same_v<M, std::string>) return "a text";
  else if constexpr (std::is_same_v<M, bool>) return "a flag";
  else if constexpr (Integer<M>) return sizeof(M) == 4 ? "a 32-bit integer" : "a 64-bit integer";
  else if constexpr (std::is_floating_point_v<M>) return "a number";
  else if constexpr (Record<M>) return "an object";
  else if constexpr (List<M> || OptionalList<M>) return "a list";
  else return "a value";
}

template <Record T>
std::optional<BindError> ReadJsonObject(const boost::json::object& obj, T& out);

// A text field with its own syntax, once read.
template <class M>
std::optional<BindError> CheckSyntax(const M& v, const Opts& opts, std::string_view key) {
  if constexpr (std::is_same_v<M, std::string>) {
    if (opts.syntax && !v.empty() && !opts.syntax->reads(v)) return Unparsable(key, opts.syntax->what, ParseFailure::Syntax);
  }
  return std::nullopt;
}

// One JSON value into one field. JSON null leaves a value as it is and empties a list.
template <class M>
std::optional<BindError> FromJson(const boost::json::value& v, M& out, std::string_view key) {
  if constexpr (std::is_same_v<M, boost::json::value>) {
    out = v;
    return std::nullopt;
  } else {
    if (v.is_null()) {
      if constexpr (List<M>) out.clear();
      else if constexpr (OptionalList<M>) out.reset();
      return std::nullopt;
    }
    if constexpr (std::is_same_v<M, std::string>) {
      if (!v.is_string()) return Mismatch(key, TypeName<M>(), v);
      out.assign(v.get_string().data(), v.get_string().size());
    } else if constexpr (std::is_same_v<M, bool>) {
      if (!v.is_bool()) return Mismatch(key, TypeName<M>(), v);
      out = v.get_bool();
    } else if constexpr (Integer<M>) {
      using L = std::numeric_limits<M>;
      if (v.is_int64()) {
        std::int64_t i = v.get_int64();
        bool fits = i < 0 ? std::is_signed_v<M> && i >= static_cast<std::int64_t>(L::min())
                          : static_cast<std::uint64_t>(i) <= static_cast<std::uint64_t>(L::max());
        if (!fits) return Mismatch(key, TypeName<M>(), v);
        out = static_cast<M>(i);
      } else if (v.is_uint64()) {
        if (v.get_uint64() > static_cast<std::uint64_t>(L::max())) return Mismatch(key, TypeName<M>(), v);
        out = static_cast<M>(v.get_uint64());
      } else {
        return Mismatch(key, TypeName<M>(), v);
      }
    } else if constexpr (std::is_floating_point_v<M>) {
      if (!v.is_number()) return Mismatch(key, TypeName<M>(), v);
      double d = v.to_number<double>();
      if (d - d != 0) return Mismatch(key, TypeName<M>(), v);  // infinite: beyond float64
      out = static_cast<M>(d);
    } else if constexpr (Record<M>) {
      if (!v.is_object()) return Mismatch(key, TypeName<M>(), v);
      return ReadJsonObject(v.get_object(), out);
    } else if constexpr (List<M> || OptionalList<M>) {
      if (!v.is_array()) return Mismatch(key, TypeName<M>(), v);
      auto& list = [&]() -> auto& {
        if constexpr (OptionalList<M>) return out.emplace();
        else return (out.clear(), out);
      }();
      list.reserve(v.get_array().size());
      for (const auto& e : v.get_array()) {
        auto& item = list.emplace_back();
        if (auto err = FromJson(e, item, key)) return err;
      }
    } else {
      static_assert(sizeof(M) == 0, "field type the binder cannot read");
    }
    return std::nullopt;
  }
}

// Tries the member named key (exactly, or without regard to case) on the fields and bases of T.
template <Record T>
bool AssignJson(T& obj, std::string_view key, const boost::json::value& v, bool exact,
                std::optional<BindError>& err);

template <class T, class C, class M>
bool MatchJson(T& obj, const Field<C, M>& d, std::string_view key, const boost::json::value& v,
               bool exact, std::optional<BindError>& err) {
  if (exact ? d.json != key : !EqualFold(d.json, key)) return false;
  err = FromJson(v, obj.*d.member, d.json);
  if (!err) err = CheckSyntax(obj.*d.member, d.opts, d.json);
  return true;
}
template <class T, class B>
bool MatchJson(T& obj, Base<B>, std::string_view key, const boost::json::value& v, bool exact,
               std::optional<BindError>& err) {
  return AssignJson(static_cast<B&>(obj), key, v, exact, err);
}

template <Record T>
bool AssignJson(T& obj, std::string_view key, const boost::json::value& v, bool exact,
                std::optional<BindError>& err) {
  return std::apply(
      [&](const auto&... d) { return (MatchJson(obj, d, key, v, exact, err) || ...); },
      T::BindFields());
}

// Keys that name no field are ignored; a later key overrides an earlier one.
template <Record T>
std::optional<BindError> ReadJsonObject(const boost::json::object& obj, T& out) {
  for (const auto& kv : obj) {
    std::string_view key(kv.key().data(), kv.key().size());
    std::optional<BindError> err;
    if (!AssignJson(out, key, kv.value(), true, err)) AssignJson(out, key, kv.value(), false, err);
    if (err) return err;
  }
  return std::nullopt;
}

// One form or query value into a single field.
template <class M>
std::optional<BindError> FromText(std::string_view s, M& out, std::string_view key) {
  ParseFailure why = ParseFailure::Syntax;
  if constexpr (std::is_same_v<M, std::string>) {
    if (!ValidUtf8(s)) return NotUtf8(key);
    out.assign(s);
  } else if constexpr (std::is_same_v<M, bool>) {
    if (s.empty()) {
      out = false;
    } else if (auto b = ParseBool(s)) {
      out = *b;
    } else {
      return Unparsable(key, TypeName<M>(), why);
    }
  } else if constexpr (Integer<M>) {
    if (s.empty()) {
      out = 0;
    } else if (auto i = ParseInt(s, std::numeric_limits<M>::min(), std::numeric_limits<M>::max(), &why)) {
      out = static_cast<M>(*i);
    } else {
      return Unparsable(key, TypeName<M>(), why);
    }
  } else if constexpr (std::is_floating_point_v<M>) {
    if (s.empty()) {
      out = 0;
    } else if (auto d = ParseFloat(s, &why)) {
      out = static_cast<M>(*d);
    } else {
      return Unparsable(key, TypeName<M>(), why);
    }
  } else if constexpr (Record<M>) {
    // A record sent as a form value is the JSON text of one object.
    auto v = ParseJson(s);
    if (!v) {
      v.error().key = key;
      return std::move(v.error());
    }
    return FromJson(*v, out, key);
  } else {
    static_assert(sizeof(M) == 0, "field type the binder cannot read from a form");
  }
  return std::nullopt;
}

// Every value sent under one key: a list takes them all in order, a single field the first.
template <class M>
std::optional<BindError> FromTexts(const std::vector<std::string_view>& values, M& out,
                                          std::string_view key) {
  if constexpr (List<M> || OptionalList<M>) {
    auto& list = [&]() -> auto& {
      if constexpr (OptionalList<M>) return out.emplace();
      else return (out.clear(), out);
    }();
    list.reserve(values.size());
    for (std::string_view s : values) {
      auto& item = list.emplace_back();
      if (auto err = FromText(s, item, key)) return err;
    }
    return std::nullopt;
  } else {
    return FromText(values.front(), out, key);
  }
}

template <Record T>
std::optional<BindError> ReadPairs(const Pairs& pairs, T& out);

template <class T, class C, class M>
std::optional<BindError> ReadPairsField(const Pairs& pairs, T& obj, const Field<C, M>& d) {
  std::vector<std::string_view> values;
  for (const auto& [k, v] : pairs)
    if (k == d.form) values.emplace_back(v);
  if (values.empty()) return std::nullopt;  // absent: the zero value stays
  if (auto err = FromTexts(values, obj.*d.member, d.form)) return err;
  return CheckSyntax(obj.*d.member, d.opts, d.form);
}
template <class T, class B>
std::optional<BindError> ReadPairsField(const Pairs& pairs, T& obj, Base<B>) {
  return ReadPairs(pairs, static_cast<B&>(obj));
}

template <Record T>
std::optional<BindError> ReadPairs(const Pairs& pairs, T& out) {
  std::optional<BindError> err;
  // Stops at the first field that fails.
  std::apply([&](const auto&... d) { (void)(((err = ReadPairsField(pairs, out, d)), !err) && ...); },
             T::BindFields());
  return err;
}

template <Record T>
void Validate(const T& obj, std::vector<FieldError>& out);

template <class T, class C, class M>
void ValidateField(const T& obj, const Field<C, M>& d, std::vector<FieldError>& out) {
  const M& v = obj.*d.member;
  if constexpr (Record<M>) Validate(v, out);
  const char* rule = nullptr;
  if (d.opts.required && IsZero(v)) {
    rule = "required";
  } else if constexpr (std::is_same_v<M, std::string>) {
    // Counted as far as the rules look, once: a password that fills a large body costs its bound.
    const int bound = std::max(d.opts.min, d.opts.max);
    const std::size_t n = bound < 0 ? 0 : CountCharsUpTo(v, static_cast<std::size_t>(bound));
    if (d.opts.min >= 0 && n < static_cast<std::size_t>(d.opts.min)) rule = "min";
    else if (d.opts.max >= 0 && n > static_cast<std::size_t>(d.opts.max)) rule = "max";
  }
  if (rule) out.push_back({std::string(d.name), rule});
}
template <class T, class B>
void ValidateField(const T& obj, Base<B>, std::vector<FieldError>& out) {
  Validate(static_cast<const B&>(obj), out);
}

template <Record T>
void Validate(const T& obj, std::vector<FieldError>& out) {
  std::apply([&](const auto&... d) { (ValidateField(obj, d, out), ...); }, T::BindFields());
}

template <Record T>
void NoteKeys(KeyRecord& record, Source source);

template <class C, class M>
void NoteKey(KeyRecord& record, Source source, const Field<C, M>& d) {
  ReadKey k{.key = std::string(source == Source::Json ? d.json : d.form),
            .where = source == Source::Query ? "query" : source == Source::Form ? "form" : "json",
            .type = std::string(d.opts.syntax ? d.opts.syntax->what : TypeName<M>()),
            .field = std::string(d.name),
            .required = d.opts.required};
  if constexpr (List<M>) k.item = TypeName<typename VectorOf<M>::Elem>();
  else if constexpr (OptionalList<M>) k.item = TypeName<typename VectorOf<typename OptionalOf<M>::Inner>::Elem>();
  record.Note(std::move(k));
}
template <class B>
void NoteKey(KeyRecord& record, Source source, Base<B>) {
  NoteKeys<B>(record, source);
}

template <Record T>
void NoteKeys(KeyRecord& record, Source source) {
  std::apply([&](const auto&... d) { (NoteKey(record, source, d), ...); }, T::BindFields());
}

}  // namespace detail

// Binds a request into form the way the route asks, then checks the validation tags. The form
// keeps what was read before a failure; the caller discards it.
template <detail::Record T>
std::optional<BindError> BindInto(const Input& in, Way way, T& form) {
  std::optional<BindError> err;
  detail::Source source = detail::Pick(in, way);
  if (KeyRecord* record = KeyRecord::Current()) detail::NoteKeys<T>(*record, source);
  if (source == detail::Source::Json) {
    auto v = detail::ParseJson(in.body);
    if (!v) return std::move(v.error());
    if (!v->is_null()) {
      if (!v->is_object()) {
        BindError e = detail::Mismatch(T::BindName, "an object", *v);
        e.key.clear();  // the body as a whole, not one field's value
        return e;
      }
      if ((err = detail::ReadJsonObject(v->get_object(), form))) return err;
    }
  } else {
    Pairs pairs;
    if ((err = detail::CollectPairs(in, source == detail::Source::Form, pairs))) return err;
    if ((err = detail::ReadPairs(pairs, form))) return err;
  }
  std::vector<FieldError> failed;
  detail::Validate(form, failed);
  if (!failed.empty()) return detail::RuleFailed(T::BindName, std::move(failed));
  return std::nullopt;
}

}  // namespace plindor::bind
