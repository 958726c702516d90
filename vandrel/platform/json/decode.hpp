// Reads parsed JSON into typed records the way the design tables are meant to be read: a key
// matches the field of the same key regardless of letter case (an exact match preferred), unknown
// keys are ignored, a value of the wrong kind leaves its field as it was and marks the decoding
// failed while the rest is read, null leaves a field as it was (a list or map becomes nil), and a
// fixed-size array is zero-filled when short and cut when long. A custom type may end the whole
// decoding (its JsonDecode calls Abort). A Decoder is one decoding; not shared between threads.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "vandrel/platform/json/containers.hpp"
#include "vandrel/platform/json/encode.hpp"
#include "vandrel/platform/json/fields.hpp"
#include "vandrel/platform/json/number.hpp"
#include "vandrel/platform/json/value.hpp"

namespace vandrel::json {

class Decoder {
 public:
  // Records the first value that did not fit its target; decoding goes on.
  void TypeError(std::string_view what, std::string_view target);
  void TypeError(const Value& v, std::string_view target);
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

// A parsed value kept as the generic form (numbers that no double holds become null).
void JsonDecode(Decoder& d, const Value& in, Value& out);

template <class T>
void Decode(Decoder& d, const Value& v, T& out);

namespace detail {

std::string FoldKey(std::string_view key);

template <class T>
struct RecordEntry {
  std::string_view key;
  std::string folded;
  std::function<void(Decoder&, const Value&, T&)> set;
};

// Entries of Top's visible fields in declaration order, embedded records' fields in place;
// path leads from Top to the record T whose fields are added; i counts Top's spread-out fields.
template <class Top, class T, class Path>
void AddEntries(std::vector<RecordEntry<Top>>& out, std::size_t& i, const Path& path) {
  std::apply(
      [&](const auto&... f) {
        auto one = [&](const auto& field) {
          using F = std::remove_cvref_t<decltype(field)>;
          if constexpr (IsEmbed<F>::value) {
            using B = typename F::Base;
            AddEntries<Top, B>(out, i, [path, m = field.member](Top& o) -> B& { return path(o).*m; });
          } else {
            if (kVisibleFields<Top>[i])
              out.push_back({field.key, FoldKey(field.key), [path, m = field.member](Decoder& d, const Value& v, Top& o) {
                               Decode(d, v, path(o).*m);
                             }});
            ++i;
          }
        };
        (one(f), ...);
      },
      T::JsonFields());
}

template <class T>
std::vector<RecordEntry<T>> BuildEntries() {
  std::vector<RecordEntry<T>> entries;
  std::size_t i = 0;
  AddEntries<T, T>(entries, i, [](T& o) -> T& { return o; });
  return entries;
}

template <class T>
const std::vector<RecordEntry<T>>& Entries() {
  static const std::vector<RecordEntry<T>> entries = BuildEntries<T>();
  return entries;
}

template <class T>
void DecodeRecord(Decoder& d, const Value& v, T& out) {
  if (v.kind != Kind::kObject) return d.TypeError(v, "object");
  const auto& entries = Entries<T>();
  std::size_t hint = 0;  // rows usually list their keys in field order
  for (const auto& m : v.members) {
    const RecordEntry<T>* found = nullptr;
    if (hint < entries.size() && entries[hint].key == m.key) {
      found = &entries[hint];
    } else {
      for (const auto& e : entries)
        if (e.key == m.key) {
          found = &e;
          break;
        }
      if (!found) {
        std::string folded = FoldKey(m.key);
        for (const auto& e : entries)
          if (e.folded == folded) {
            found = &e;
            break;
          }
      }
    }
    if (!found) continue;
    hint = static_cast<std::size_t>(found - entries.data()) + 1;
    std::string_view outer = d.field();
    d.set_field(found->key);
    found->set(d, m.value, out);
    d.set_field(outer);
    if (d.aborted()) return;
  }
}

template <class T>
void DecodeInteger(Decoder& d, const Value& v, T& out) {
  if (v.kind != Kind::kNumber) return d.TypeError(v, "integer");
  if constexpr (std::is_signed_v<T>) {
    std::int64_t i;
    if (!LiteralToInt64(v.text, i) || i < std::numeric_limits<T>::min() || i > std::numeric_limits<T>::max())
      return d.TypeError("number " + v.text, "integer");
    out = static_cast<T>(i);
  } else {
    std::uint64_t u;
    if (!LiteralToUint64(v.text, u) || u > std::numeric_limits<T>::max())
      return d.TypeError("number " + v.text, "unsigned integer");
    out = static_cast<T>(u);
  }
}

}  // namespace detail

// Types with a JsonDecode of their own see every value, null included.
template <class T>
concept CustomDecoded = !std::is_arithmetic_v<T> && !std::is_same_v<T, std::string> && !detail::IsSlice<T>::value &&
                        !detail::IsStdArray<T>::value && !detail::IsMap<T>::value &&
                        !detail::IsSharedPtr<T>::value && !Record<T>;

template <class T>
void Decode(Decoder& d, const Value& v, T& out) {
  if constexpr (CustomDecoded<T>) {
    JsonDecode(d, v, out);  // Value itself, or a type's own form found by argument-dependent lookup
  } else if (v.kind == Kind::kNull) {
    if constexpr (detail::IsSlice<T>::value || detail::IsMap<T>::value) out.SetNil();
    else if constexpr (detail::IsSharedPtr<T>::value) out.reset();
  } else if constexpr (std::is_same_v<T, bool>) {
    if (v.kind != Kind::kBool) return d.TypeError(v, "bool");
    out = v.boolean;
  } else if constexpr (std::is_integral_v<T>) {
    detail::DecodeInteger(d, v, out);
  } else if constexpr (std::is_floating_point_v<T>) {
    if (v.kind != Kind::kNumber) return d.TypeError(v, "number");
    double x;
    if (!LiteralToDouble(v.text, x)) return d.TypeError("number " + v.text, "number");
    out = static_cast<T>(x);
  } else if constexpr (std::is_same_v<T, std::string>) {
    if (v.kind != Kind::kString) return d.TypeError(v, "text");
    out = v.text;
  } else if constexpr (detail::IsSlice<T>::value) {
    if (v.kind != Kind::kArray) return d.TypeError(v, "list");
    out.MakeEmpty();
    out.reserve(v.items.size());
    for (const auto& item : v.items) {
      Decode(d, item, out.emplace_back());
      if (d.aborted()) return;
    }
  } else if constexpr (detail::IsStdArray<T>::value) {
    if (v.kind != Kind::kArray) return d.TypeError(v, "list");
    for (std::size_t i = 0; i < out.size(); ++i) {
      out[i] = {};
      if (i < v.items.size()) Decode(d, v.items[i], out[i]);
      if (d.aborted()) return;
    }
  } else if constexpr (detail::IsMap<T>::value) {
    using K = typename T::key_type;
    if (v.kind != Kind::kObject) return d.TypeError(v, "object");
    if (out.IsNil()) out = T::Empty();
    for (const auto& m : v.members) {
      typename T::mapped_type item{};
      Decode(d, m.value, item);
      if (d.aborted()) return;
      if constexpr (std::is_integral_v<K>) {
        std::int64_t k;
        if (!LiteralToInt64(m.key, k)) {
          d.TypeError("number " + m.key, "integer key");
          continue;
        }
        out.insert_or_assign(static_cast<K>(k), std::move(item));
      } else {
        out.insert_or_assign(m.key, std::move(item));
      }
    }
  } else if constexpr (detail::IsSharedPtr<T>::value) {
    if (!out) out = std::make_shared<typename T::element_type>();
    Decode(d, v, *out);
  } else {
    detail::DecodeRecord(d, v, out);
  }
}

// Decodes an already parsed value; the error of the decoding, none when every value fitted.
template <class T>
std::optional<std::string> DecodeValue(const Value& v, T& out) {
  Decoder d;
  Decode(d, v, out);
  return d.Result();
}

// Text that must hold one JSON value. Text that is not JSON leaves the target untouched.
template <class T>
std::optional<std::string> Unmarshal(std::string_view text, T& out) {
  auto v = Parse(text);
  if (!v) return v.error();
  return DecodeValue(*v, out);
}

// The first JSON value of a stream of text (a file); what follows it is not read.
template <class T>
std::optional<std::string> DecodeFirst(std::string_view text, T& out) {
  auto v = ParseFirst(text);
  if (!v) return v.error();
  return DecodeValue(*v, out);
}

}  // namespace vandrel::json
