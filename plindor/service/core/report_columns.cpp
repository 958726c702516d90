#include "plindor/service/core/report_columns.hpp"

#include "plindor/platform/bind/define.hpp"

#include <boost/json/monotonic_resource.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <fmt/format.h>

#include <charconv>
#include <limits>
#include <optional>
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

namespace {

// Adds `item`'s counters to `sum`, which then carries `item`'s labels.
Result<void> AddChapterItem(ChapterItem& sum, const ChapterItem& item) {
  Result<void> status;
  std::apply(
      [&](const auto&... field) {
        auto add = [&](const auto& f) {
          if (!status || !IsCounter(f.member)) return;
          if (__builtin_add_overflow(sum.*f.member, item.*f.member, &(sum.*f.member)))
            status = Fail(fmt::format("chapter pass data: the \"{}\" of index {} overflow", f.json, item.Index));
        };
        (add(field), ...);
      },
      ChapterItem::BindFields());
  if (!status) return status;
  sum.ID = item.ID;
  sum.Index = item.Index;
  sum.Diff = item.Diff;
  return {};
}

}  // namespace

Result<void> ChapterPassMerge::Add(std::string_view data) {
  if (data.empty()) return Fail("chapter pass data is not valid JSON: the text is empty");
  // A row's document lives until the next row's: its nodes come from one reused buffer instead
  // of an allocation each.
  if (scratch_.empty()) scratch_.resize(kScratchBytes);
  boost::json::monotonic_resource nodes(scratch_.data(), scratch_.size());
  boost::system::error_code ec;
  boost::json::value doc = boost::json::parse(boost::json::string_view(data.data(), data.size()), ec, &nodes);
  if (ec) return Fail("chapter pass data is not valid JSON: " + ec.message());
  if (doc.is_null()) return {};
  if (!doc.is_array()) return Fail("chapter pass data is not a JSON array: " + boost::json::serialize(doc));
  std::vector<ChapterItem> items;
  items.reserve(doc.get_array().size());
  for (const boost::json::value& entry : doc.get_array()) {
    auto item = ReadChapterItem(entry);
    if (!item) return Fail("chapter pass data: " + item.error().message);
    items.push_back(*item);
  }
  for (const ChapterItem& item : items) {
    auto [it, fresh] = by_index_.try_emplace(item.Index, item);
    if (fresh) continue;
    if (auto r = AddChapterItem(it->second, item); !r) return r;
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
