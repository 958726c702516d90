#include "plindor/service/core/report_columns.hpp"

#include "plindor/platform/bind/define.hpp"
#include "plindor/platform/orm/time.hpp"

#include <boost/json/monotonic_resource.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <fmt/format.h>

#include <array>
#include <bit>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <limits>
#include <optional>
#include <span>
#include <tuple>
#include <utility>

namespace plindor::service {

PLINDOR_JSON_IMPL(ChapterItem)

namespace {

constexpr std::string_view kMidnight = "T00:00:00+08:00";

Result<boost::json::value> ParseJson(std::string_view text) {
  boost::system::error_code ec;
  boost::json::value v = boost::json::parse(boost::json::string_view(text.data(), text.size()), ec);
  if (ec) return Fail("not valid JSON: " + ec.message());
  return v;
}

// A count as the statistics job writes it: a JSON integer; null reads as 0.
Result<std::int64_t> ReadCount(const boost::json::value& v, std::string_view key) {
  if (v.is_null()) return 0;
  if (v.is_int64()) return v.get_int64();
  if (v.is_uint64() && v.get_uint64() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
    return static_cast<std::int64_t>(v.get_uint64());
  return Fail(fmt::format("\"{}\" is not a 64-bit integer: {}", key, boost::json::serialize(v)));
}

template <class K>
std::string KeyText(const K& key) {
  return fmt::format("{}", key);
}

template <class K>
Result<void> AddTo(std::map<K, std::int64_t>& into, const K& key, std::int64_t count) {
  std::int64_t& sum = into[key];
  if (__builtin_add_overflow(sum, count, &sum)) return Fail(fmt::format("the counts of \"{}\" overflow", KeyText(key)));
  return {};
}

std::optional<std::int64_t> IntegerKey(std::string_view name) {
  std::int64_t key = 0;
  auto [end, ec] = std::from_chars(name.data(), name.data() + name.size(), key);
  if (ec != std::errc() || end != name.data() + name.size()) return std::nullopt;
  return key;
}

// The counts of one JSON object, read whole before anything is added, so that a bad text adds
// nothing. `keep` drops keys that were read but are not wanted.
template <class K, class Keep>
Result<void> AddObjectCounts(std::string_view json, std::map<K, std::int64_t>& into, bool empty_is_error, Keep keep) {
  if (json.empty()) {
    if (empty_is_error) return Fail("not valid JSON: the text is empty");
    return {};
  }
  auto doc = ParseJson(json);
  if (!doc) return std::unexpected(doc.error());
  if (doc->is_null()) return {};
  if (!doc->is_object()) return Fail("not a JSON object of counts: " + boost::json::serialize(*doc));
  std::map<K, std::int64_t> sums = into;
  for (const auto& member : doc->get_object()) {
    std::string_view name(member.key().data(), member.key().size());
    auto count = ReadCount(member.value(), name);
    if (!count) return std::unexpected(count.error());
    K key;
    if constexpr (std::is_same_v<K, std::int64_t>) {
      auto parsed = IntegerKey(name);
      if (!parsed) return Fail(fmt::format("member name \"{}\" is not a decimal integer", name));
      key = *parsed;
    } else {
      key = std::string(name);
    }
    if (!keep(key)) continue;
    if (auto r = AddTo(sums, key, *count); !r) return r;
  }
  into = std::move(sums);
  return {};
}

constexpr auto kEveryKey = [](const auto&) { return true; };

// The members of a chapter object that are added up; the others name the entry.
bool IsCounter(std::int64_t ChapterItem::*member) {
  return member != &ChapterItem::ID && member != &ChapterItem::Index && member != &ChapterItem::Diff;
}

using ChapterMember = std::int64_t ChapterItem::*;

// The members of a chapter object with their names, in the record's order.
const auto kChapterMembers = std::apply(
    [](const auto&... f) { return std::array{std::pair<std::string_view, ChapterMember>(f.json, f.member)...}; },
    ChapterItem::BindFields());

// The members that are added up.
const auto kChapterCounters = [] {
  std::vector<std::pair<std::string_view, ChapterMember>> out;
  for (const auto& m : kChapterMembers)
    if (IsCounter(m.second)) out.push_back(m);
  return out;
}();

// A member's place in kChapterMembers by its name. Every name fits 16 bytes: a name is compared as
// two words, found through a table on them (a search of the list when two names share a slot).
class ChapterMemberNames {
 public:
  ChapterMemberNames() {
    slots_.fill(kNone);
    for (std::size_t k = 0; k < kChapterMembers.size(); ++k) {
      const std::string_view name = kChapterMembers[k].first;
      if (name.size() > kWidth) usable_ = false;
      char padded[kWidth] = {};
      name.copy(padded, kWidth);
      words_[k] = Words(padded, name.size());
      std::size_t& slot = slots_[Slot(words_[k], name.size())];
      if (slot != kNone) distinct_ = false;
      slot = k;
    }
  }

  // False when a member's name is too long for the table: the texts then go the long way.
  bool usable() const { return usable_; }

  // None for a name that is no member's. The name is `size` bytes from `at`, of a text that ends
  // at `end`.
  std::optional<std::size_t> Find(const char* at, std::size_t size, const char* end) const {
    if (size > kWidth) return std::nullopt;
    std::array<std::uint64_t, 2> words;
    if (std::cmp_greater_equal(end - at, kWidth)) {
      words = Words(at, size);
    } else {
      char padded[kWidth] = {};
      std::memcpy(padded, at, size);
      words = Words(padded, size);
    }
    if (distinct_) {
      const std::size_t k = slots_[Slot(words, size)];
      if (k != kNone && words_[k] == words) return k;
      return std::nullopt;
    }
    for (std::size_t k = 0; k < kChapterMembers.size(); ++k)
      if (words_[k] == words && kChapterMembers[k].first.size() == size) return k;
    return std::nullopt;
  }

 private:
  static constexpr std::size_t kWidth = 16;
  static constexpr std::size_t kSlots = 256;
  static constexpr std::size_t kNone = std::tuple_size_v<decltype(kChapterMembers)>;

  // The first `size` bytes of 16 readable ones at `at`, the rest zero.
  static std::array<std::uint64_t, 2> Words(const char* at, std::size_t size) {
    std::array<std::uint64_t, 2> words;
    std::memcpy(words.data(), at, kWidth);
    if constexpr (std::endian::native == std::endian::little) {
      auto low = [](std::size_t bytes) { return bytes >= 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * bytes)) - 1; };
      words[0] &= low(size);
      words[1] &= size <= 8 ? 0 : low(size - 8);
    } else {
      unsigned char bytes[kWidth];
      std::memcpy(bytes, at, kWidth);
      std::memset(bytes + size, 0, kWidth - size);
      std::memcpy(words.data(), bytes, kWidth);
    }
    return words;
  }
  static std::size_t Slot(const std::array<std::uint64_t, 2>& words, std::size_t size) {
    const std::uint64_t mixed = (words[0] ^ (words[1] * 0x9E3779B97F4A7C15ull) ^ size) * 0xFF51AFD7ED558CCDull;
    return (mixed >> 56) % kSlots;
  }

  std::array<std::array<std::uint64_t, 2>, std::tuple_size_v<decltype(kChapterMembers)>> words_{};
  std::array<std::size_t, kSlots> slots_;
  bool distinct_ = true;
  bool usable_ = true;
};
const ChapterMemberNames kChapterMemberNames;

Result<ChapterItem> ReadChapterItem(const boost::json::value& v) {
  if (!v.is_object()) return Fail("a chapter entry is not a JSON object: " + boost::json::serialize(v));
  const boost::json::object& object = v.get_object();
  ChapterItem item;
  Result<void> status;
  std::apply(
      [&](const auto&... field) {
        auto read = [&](const auto& f) {
          if (!status) return;
          auto it = object.find(boost::json::string_view(f.json.data(), f.json.size()));
          if (it == object.end()) return;
          auto count = ReadCount(it->value(), f.json);
          if (!count) status = std::unexpected(count.error());
          else item.*f.member = *count;
        };
        (read(field), ...);
      },
      ChapterItem::BindFields());
  if (!status) return std::unexpected(status.error());
  auto index = ChapterIndex(item.ID, item.Diff);
  if (!index) return Fail("a chapter entry's id and difficulty are out of range: " + boost::json::serialize(v));
  item.Index = *index;
  return item;
}

// The statistics job writes a row as a flat list of objects whose values are integers. Reading
// that shape straight from the text skips building a document for each of a long range's many
// thousand entries; a text of any other shape (an escape, a fraction, a repeated member, an entry
// that is no object, an index that doesn't fit) is left to the full parse, which words its errors.
class FlatChapterScan {
 public:
  explicit FlatChapterScan(std::string_view text) : at_(text.data()), end_(text.data() + text.size()) {}

  // True with `items` filled (nothing for null) when the whole text has that shape.
  bool Read(std::vector<ChapterItem>& items) {
    if (!kChapterMemberNames.usable()) return false;
    Space();
    if (Literal("null")) return Space(), at_ == end_;
    if (!Take('[')) return false;
    Space();
    if (!Take(']')) {
      do {
        Space();
        ChapterItem& item = items.emplace_back();
        if (!Entry(item)) return false;
        auto index = ChapterIndex(item.ID, item.Diff);
        if (!index) return false;
        item.Index = *index;
        Space();
      } while (Take(','));
      if (!Take(']')) return false;
    }
    Space();
    return at_ == end_;
  }

 private:
  static_assert(std::tuple_size_v<decltype(kChapterMembers)> <= 32);

  bool Entry(ChapterItem& item) {
    if (!Take('{')) return false;
    Space();
    if (Take('}')) return true;
    std::uint32_t seen = 0;
    do {
      Space();
      std::string_view name;
      if (!Name(name)) return false;
      Space();
      if (!Take(':')) return false;
      Space();
      std::int64_t value = 0;
      if (!Count(value)) return false;
      if (const auto k = kChapterMemberNames.Find(name.data(), name.size(), end_)) {
        const std::uint32_t bit = std::uint32_t{1} << *k;
        if (seen & bit) return false;
        seen |= bit;
        item.*kChapterMembers[*k].second = value;
      }
      Space();
    } while (Take(','));
    return Take('}');
  }

  // A member name of plain ASCII with no escape.
  bool Name(std::string_view& name) {
    if (!Take('"')) return false;
    const char* from = at_;
    while (at_ < end_ && *at_ != '"') {
      const auto c = static_cast<unsigned char>(*at_);
      if (c == '\\' || c < 0x20 || c >= 0x80) return false;
      ++at_;
    }
    if (at_ == end_) return false;
    name = std::string_view(from, at_);
    ++at_;
    return true;
  }

  // null, or an integer as JSON writes it (no leading zero) that fits 64 signed bits.
  bool Count(std::int64_t& value) {
    if (Literal("null")) return value = 0, true;
    const bool negative = Take('-');
    auto digit = [&](const char* c) { return c < end_ && *c >= '0' && *c <= '9'; };
    if (!digit(at_) || (*at_ == '0' && digit(at_ + 1))) return false;
    std::uint64_t magnitude = 0;
    for (; digit(at_); ++at_)
      if (__builtin_mul_overflow(magnitude, 10u, &magnitude) || __builtin_add_overflow(magnitude, *at_ - '0', &magnitude))
        return false;
    // The builtins compute exactly and report a result that doesn't fit.
    if (negative ? __builtin_sub_overflow(std::int64_t{0}, magnitude, &value)
                 : __builtin_add_overflow(std::int64_t{0}, magnitude, &value))
      return false;
    return at_ == end_ || (*at_ != '.' && *at_ != 'e' && *at_ != 'E');
  }

  bool Literal(std::string_view word) {
    if (at_ == end_ || *at_ != word.front()) return false;
    if (std::cmp_less(end_ - at_, word.size()) || std::string_view(at_, word.size()) != word) return false;
    at_ += word.size();
    return true;
  }
  bool Take(char c) {
    if (at_ == end_ || *at_ != c) return false;
    ++at_;
    return true;
  }
  void Space() {
    while (at_ < end_ && (*at_ == ' ' || *at_ == '\n' || *at_ == '\r' || *at_ == '\t')) ++at_;
  }

  const char* at_;
  const char* end_;
};

}  // namespace

std::string_view ReportDay(std::string_view date) {
  std::size_t t = date.find('T');
  if (t == std::string_view::npos || t == 0) return date;
  return date.substr(0, t);
}

std::string WithoutMidnightSuffix(std::string_view date) {
  std::string out;
  for (std::size_t at = 0;;) {
    std::size_t next = date.find(kMidnight, at);
    out.append(date.substr(at, next == std::string_view::npos ? std::string_view::npos : next - at));
    if (next == std::string_view::npos) return out;
    at = next + kMidnight.size();
  }
}

std::string MidnightOf(const std::string& day, std::chrono::seconds zone) {
  int y = 0;
  unsigned m = 0, d = 0;
  char tail = 0;
  if (day.size() != 10 || std::sscanf(day.c_str(), "%4d-%2u-%2u%c", &y, &m, &d, &tail) != 3) return day;
  std::chrono::year_month_day ymd{std::chrono::year(y), std::chrono::month(m), std::chrono::day(d)};
  if (y < 1 || !ymd.ok()) return day;
  return orm::Time::FromWall(y, m, d, 0, 0, 0, 0, zone).Rfc3339(zone);
}

GoodsPosition DecodeGoodsPosition(std::uint64_t code) {
  return GoodsPosition{.gift_pack = code / 10000 == 1,
                       .double_gain = code % 10000 / 1000 == 2,
                       .goods_id = static_cast<std::int64_t>(code % 1000)};
}

Result<void> AddCounts(std::string_view json, IntCounts& into) { return AddObjectCounts(json, into, false, kEveryKey); }
Result<void> AddCounts(std::string_view json, TextCounts& into) { return AddObjectCounts(json, into, false, kEveryKey); }

Result<void> AddHaveRoles(std::string_view data, IntCounts& into) {
  return AddObjectCounts(data, into, true, [](std::int64_t roles) { return roles >= 1 && roles <= kRolesCounted; });
}

Result<void> AddChapterItem(ChapterItem& sum, const ChapterItem& item) {
  for (const auto& [json, member] : kChapterCounters)
    if (__builtin_add_overflow(sum.*member, item.*member, &(sum.*member)))
      return Fail(fmt::format("chapter pass data: the \"{}\" of index {} overflow", json, item.Index));
  sum.ID = item.ID;
  sum.Index = item.Index;
  sum.Diff = item.Diff;
  return {};
}

namespace {

// Adds entries to the sums by index. A row lists its chapters in the same order as the rows
// before it, so the place after the last one is tried first.
Result<void> AddChapterItems(std::map<std::int64_t, ChapterItem>& sums, std::span<const ChapterItem> items) {
  auto hint = sums.begin();
  for (const ChapterItem& item : items) {
    if (hint == sums.end() || hint->first != item.Index) {
      hint = sums.lower_bound(item.Index);
      if (hint == sums.end() || hint->first != item.Index) {
        hint = std::next(sums.emplace_hint(hint, item.Index, item));
        continue;
      }
    }
    if (auto r = AddChapterItem(hint->second, item); !r) return r;
    ++hint;
  }
  return {};
}

}  // namespace

Result<void> ChapterPassMerge::Add(std::string_view data) {
  if (data.empty()) return Fail("chapter pass data is not valid JSON: the text is empty");
  items_.clear();
  if (!FlatChapterScan(data).Read(items_)) {
    items_.clear();
    if (auto r = ParseChapterItems(data, items_); !r) return r;
  }
  return AddChapterItems(by_index_, items_);
}

Result<void> ChapterPassMerge::ParseChapterItems(std::string_view data, std::vector<ChapterItem>& items) {
  // A row's document lives until the next row's: its nodes come from one reused buffer instead
  // of an allocation each.
  if (scratch_.empty()) scratch_.resize(kScratchBytes);
  boost::json::monotonic_resource nodes(scratch_.data(), scratch_.size());
  boost::system::error_code ec;
  boost::json::value doc = boost::json::parse(boost::json::string_view(data.data(), data.size()), ec, &nodes);
  if (ec) return Fail("chapter pass data is not valid JSON: " + ec.message());
  if (doc.is_null()) return {};
  if (!doc.is_array()) return Fail("chapter pass data is not a JSON array: " + boost::json::serialize(doc));
  items.reserve(doc.get_array().size());
  for (const boost::json::value& entry : doc.get_array()) {
    auto item = ReadChapterItem(entry);
    if (!item) return Fail("chapter pass data: " + item.error().message);
    items.push_back(*item);
  }
  return {};
}

Result<void> ChapterPassMerge::Add(const ChapterPassMerge& later) {
  std::map<std::int64_t, ChapterItem> merged = by_index_;
  for (const auto& [index, item] : later.by_index_) {
    auto [it, fresh] = merged.try_emplace(index, item);
    if (fresh) continue;
    if (auto r = AddChapterItem(it->second, item); !r) return r;
  }
  by_index_ = std::move(merged);
  return {};
}

std::vector<ChapterItem> ChapterPassMerge::Items() const {
  std::vector<ChapterItem> out;
  out.reserve(by_index_.size());
  for (const auto& [index, item] : by_index_) out.push_back(item);
  return out;
}

}  // namespace plindor::service
