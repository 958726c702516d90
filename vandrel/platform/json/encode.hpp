// The exporter's JSON writer, in the form the game servers read: compact; record fields in
// declaration order; map keys in ascending text order; "<", ">", "&", U+2028 and U+2029 escaped;
// doubles in their shortest round-trip form (exponent below 1e-6 and from 1e21 up); a NaN or an
// infinity fails the whole value. An Encoder is one write; not shared between threads.
#pragma once

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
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
  Encoder() = default;
  // Writes at the end of buf (a buffer kept across writes keeps its room).
  explicit Encoder(std::string& buf) : out_(buf) {}
  Encoder(const Encoder&) = delete;
  Encoder& operator=(const Encoder&) = delete;
  ~Encoder() { Sync(); }

  // What was written; appending to it directly is fine.
  std::string& out() {
    Sync();
    return out_;
  }
  bool failed() const { return !error_.empty(); }
  const std::string& error() const { return error_; }
  void Fail(std::string error) {
    if (error_.empty()) error_ = std::move(error);
  }

  void Null() { Raw("null"); }
  void Bool(bool b) { Raw(b ? "true" : "false"); }
  void Int(std::int64_t i) {
    Room(24);
    p_ = std::to_chars(p_, end_, i).ptr;
  }
  void Uint(std::uint64_t u) {
    Room(24);
    p_ = std::to_chars(p_, end_, u).ptr;
  }
  void Double(double d);
  void String(std::string_view s);
  void Key(std::string_view k) {
    String(k);
    Char(':');
  }
  // Text known to need no escape.
  void Raw(std::string_view text) {
    Room(text.size());
    std::memcpy(p_, text.data(), text.size());
    p_ += text.size();
  }
  void Char(char c) {
    Room(1);
    *p_++ = c;
  }

 private:
  // Room for n more bytes at p_: the buffer is kept at its full capacity while written.
  void Room(std::size_t n) {
    if (static_cast<std::size_t>(end_ - p_) < n) Grow(n);
  }
  void Grow(std::size_t n);
  void Sync();

  std::string own_;
  std::string& out_ = own_;
  char* p_ = nullptr;  // null while out_ holds exactly what was written
  char* end_ = nullptr;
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

namespace detail {

// What stands before each of Top's spread-out fields when every key is plain: ,"key": (the
// first written field without the comma); empty for a hidden field.
template <class Top>
const std::array<std::string, FlatCount<Top>()>& FieldPrefixes() {
  static const auto prefixes = [] {
    std::array<std::string, FlatCount<Top>()> out;
    std::array<FlatKey, FlatCount<Top>()> keys{};
    std::size_t n = 0;
    CollectKeys<Top>(keys, n, 0);
    bool first = true;
    for (std::size_t i = 0; i < keys.size(); ++i) {
      if (!kVisibleFields<Top>[i]) continue;
      out[i] = (first ? "\"" : ",\"") + std::string(keys[i].key) + "\":";
      first = false;
    }
    return out;
  }();
  return prefixes;
}

}  // namespace detail

// Writes the fields of rec (a record inside Top, or Top itself); i counts Top's spread-out fields.
template <class Top, class T>
void EncodeFields(Encoder& e, const T& rec, bool& first, std::size_t& i) {
  [[maybe_unused]] const auto& prefixes = detail::FieldPrefixes<Top>();
  std::apply(
      [&](const auto&... f) {
        auto one = [&](const auto& field) {
          using F = std::remove_cvref_t<decltype(field)>;
          if constexpr (IsEmbed<F>::value) {
            EncodeFields<Top>(e, rec.*(field.member), first, i);
          } else {
            // an embedded field hidden by a shallower one of the same key is not written
            if (kAllFieldsVisible<Top> || kVisibleFields<Top>[i]) {
              if constexpr (kPlainKeys<Top>) {
                e.Raw(prefixes[i]);
              } else {
                if (!first) e.Char(',');
                e.Key(field.key);
              }
              first = false;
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

namespace detail {

// Orders integers as their decimal texts order ("-1" < "-10" < "-2" < "1" < "10" < "9") without
// making the texts: negatives first, then the digits scaled to nineteen places, then the length.
struct DecimalTextKey {
  bool positive;
  std::uint64_t scaled;
  std::uint8_t digits;

  explicit DecimalTextKey(std::int64_t k) : positive(k >= 0) {
    static constexpr auto kPow10 = [] {
      std::array<std::uint64_t, 20> p{};
      p[0] = 1;
      for (std::size_t i = 1; i < p.size(); ++i) p[i] = p[i - 1] * 10;
      return p;
    }();
    std::uint64_t a = k >= 0 ? static_cast<std::uint64_t>(k) : 0 - static_cast<std::uint64_t>(k);
    digits = 1;
    while (digits < 19 && a >= kPow10[digits]) ++digits;
    // 9223372036854775808 has nineteen digits already; the rest scale below 10^19
    scaled = a * kPow10[19 - digits];
  }
  friend bool operator<(const DecimalTextKey& a, const DecimalTextKey& b) {
    if (a.positive != b.positive) return b.positive;
    if (a.scaled != b.scaled) return a.scaled < b.scaled;
    return a.digits < b.digits;
  }
};

}  // namespace detail

template <class K, class V>
void EncodeMap(Encoder& e, const Map<K, V>& m) {
  e.Char('{');
  if constexpr (std::is_integral_v<K>) {
    std::vector<std::pair<detail::DecimalTextKey, const std::pair<const K, V>*>> keyed;
    keyed.reserve(m.size());
    for (const auto& kv : m) keyed.emplace_back(detail::DecimalTextKey(static_cast<std::int64_t>(kv.first)), &kv);
    std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    bool first = true;
    for (const auto& [order, kv] : keyed) {
      if (!first) e.Char(',');
      first = false;
      e.Char('"');
      e.Int(static_cast<std::int64_t>(kv->first));
      e.Raw("\":");
      Encode(e, kv->second);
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

// One compact value followed by a line feed appended to buf; the reason it cannot be written
// (buf then holds part of it).
template <class T>
std::optional<std::string> MarshalTo(std::string& buf, const T& v) {
  Encoder e(buf);
  Encode(e, v);
  if (e.failed()) return e.error();
  e.out() += '\n';
  return std::nullopt;
}

// One compact value followed by a line feed, or the reason it cannot be written.
template <class T>
std::expected<std::string, std::string> Marshal(const T& v) {
  std::string out;
  if (auto err = MarshalTo(out, v)) return std::unexpected(std::move(*err));
  return out;
}

}  // namespace vandrel::json
