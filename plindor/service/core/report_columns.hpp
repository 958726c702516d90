// What the daily report tables pack into one column, read the way the dashboards show and add up
// the rows of a day: the day text, the shop goods position code, JSON objects of per-key counts,
// the owned-roles counts and the chapter pass entries. Pure functions, and accumulators that
// belong to one task.
#pragma once

#include "plindor/platform/bind/fields.hpp"
#include "plindor/platform/bind/form.hpp"
#include "plindor/platform/error.hpp"

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace plindor::service {

// A `date` text as the readers show and key it: the text before its first "T"
// ("2024-03-05T00:00:00+08:00" gives "2024-03-05"); a text without a "T", or starting with one,
// stays whole.
std::string_view ReportDay(std::string_view date);
// The text with every "T00:00:00+08:00" removed; a time in another zone stays as it is.
std::string WithoutMidnightSuffix(std::string_view date);
// A DATE read as text ("2024-03-05") in its whole form, for the answers that give a day as stored
// rather than shortened: midnight in the database's zone ("2024-03-05T00:00:00+08:00"). Empty (no
// matching row) or not a day: unchanged.
std::string MidnightOf(const std::string& day, std::chrono::seconds zone);

// A shop goods position code: kind × 10000 + double × 1000 + goods id.
struct GoodsPosition {
  bool gift_pack = false;    // kind 1; any other kind is a top-up
  bool double_gain = false;  // the thousands digit is 2
  std::int64_t goods_id = 0;
};
GoodsPosition DecodeGoodsPosition(std::uint64_t code);

// Counts by key, added up over the rows a reader merges.
using IntCounts = std::map<std::int64_t, std::int64_t>;
using TextCounts = std::map<std::string, std::int64_t>;

// Adds one row's JSON object of integer counts (member names decimal integers for IntCounts).
// An empty text (a NULL column) or JSON null adds nothing; anything else that is not such an
// object is an error and adds nothing.
Result<void> AddCounts(std::string_view json, IntCounts& into);
Result<void> AddCounts(std::string_view json, TextCounts& into);

// report_day_have_roles.data, an object from a number of roles owned to a number of players:
// only the keys 1 to kRolesCounted are kept, other keys are read and dropped. Unlike the count
// columns, an empty text is an error.
inline constexpr std::int64_t kRolesCounted = 14;
Result<void> AddHaveRoles(std::string_view data, IntCounts& into);

// One chapter at one difficulty of report_day_chapter_pass.data, as read and as answered.
struct ChapterItem {
  std::int64_t ID = 0;     // the chapter
  std::int64_t Index = 0;  // ChapterIndex(ID, Diff), whatever the text says
  std::int64_t Diff = 0;   // the difficulty
  std::int64_t Nums = 0;   // *Nums count times, *Users distinct players, *New new players only
  std::int64_t Users = 0;
  std::int64_t NumsNew = 0;
  std::int64_t PassNums = 0;
  std::int64_t UsersNew = 0;
  std::int64_t PassUsers = 0;
  std::int64_t PassNumsNew = 0;
  std::int64_t PassUsersNew = 0;
  std::int64_t SettleNums = 0;
  std::int64_t SettleUsers = 0;
  std::int64_t SettleNumsNew = 0;
  std::int64_t SettleUsersNew = 0;
  PLINDOR_FIELDS(ChapterItem, PLINDOR_KEY(ID, "id"), PLINDOR_KEY(Index, "index"), PLINDOR_KEY(Diff, "diff"),
                 PLINDOR_KEY(Nums, "nums"), PLINDOR_KEY(Users, "users"), PLINDOR_KEY(NumsNew, "numsNew"),
                 PLINDOR_KEY(PassNums, "passNums"), PLINDOR_KEY(UsersNew, "usersNew"),
                 PLINDOR_KEY(PassUsers, "passUsers"), PLINDOR_KEY(PassNumsNew, "passNumsNew"),
                 PLINDOR_KEY(PassUsersNew, "passUsersNew"), PLINDOR_KEY(SettleNums, "settleNums"),
                 PLINDOR_KEY(SettleUsers, "settleUsers"), PLINDOR_KEY(SettleNumsNew, "settleNumsNew"),
                 PLINDOR_KEY(SettleUsersNew, "settleUsersNew"))
};
PLINDOR_JSON(ChapterItem)

// chapter × 1000 + difficulty, or none when that doesn't fit.
constexpr std::optional<std::int64_t> ChapterIndex(std::int64_t chapter, std::int64_t difficulty) {
  std::int64_t scaled = 0;
  std::int64_t index = 0;
  if (__builtin_mul_overflow(chapter, 1000, &scaled) || __builtin_add_overflow(scaled, difficulty, &index)) {
    return std::nullopt;
  }
  return index;
}

// Adds `item`'s counters to `sum`, which then carries `item`'s labels; a sum that overflows is
// an error that leaves `sum` part-added.
Result<void> AddChapterItem(ChapterItem& sum, const ChapterItem& item);

// The chapter entries of several rows, one item per index with the counters added up.
class ChapterPassMerge {
 public:
  // One row's `data`: a JSON array of chapter objects, or null for none. An empty text or any
  // other shape is an error and adds nothing; a sum that overflows is an error that leaves the
  // merge part-added, to be dropped.
  Result<void> Add(std::string_view data);
  // The rows another merge took, as if they had come after this one's.
  Result<void> Add(const ChapterPassMerge& later);
  // By index, ascending.
  std::vector<ChapterItem> Items() const;
  bool empty() const { return by_index_.empty(); }

 private:
  // The entries of a text of any shape, through a whole document.
  Result<void> ParseChapterItems(std::string_view data, std::vector<ChapterItem>& items);

  static constexpr std::size_t kScratchBytes = 64 * 1024;
  std::map<std::int64_t, ChapterItem> by_index_;
  std::vector<unsigned char> scratch_;  // the parse buffer, kept from row to row
  std::vector<ChapterItem> items_;       // a row's entries, kept likewise
};

}  // namespace plindor::service
