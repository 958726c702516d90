#include "plindor/server/hinted_indexes.hpp"

#include "plindor/config/db.hpp"
#include "plindor/platform/log/log.hpp"
#include "plindor/platform/orm/db.hpp"
#include "plindor/platform/orm/scan.hpp"
#include "plindor/schema/model/advertisement_log.hpp"
#include "plindor/schema/model/changed_player.hpp"
#include "plindor/schema/model/chapter_logs_user_detail.hpp"
#include "plindor/schema/model/order.hpp"
#include "plindor/schema/model/player_cache.hpp"
#include "plindor/schema/model/report_day_adv_summ.hpp"
#include "plindor/schema/model/report_day_event_basic.hpp"
#include "plindor/schema/model/report_day_treasure.hpp"
#include "plindor/schema/model/routing.hpp"

#include <algorithm>
#include <map>
#include <optional>
#include <string>

namespace plindor::server {

namespace {

std::string Lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// The index names of a table, lower case; none for a missing table.
Result<std::vector<std::string>> IndexNames(const orm::HandlePtr& db, std::string_view table) {
  std::vector<std::string> names;
  auto r = orm::DB(db)
               .Raw("SELECT DISTINCT INDEX_NAME AS `value` FROM information_schema.STATISTICS "
                    "WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = ?",
                    std::string(table))
               .Scan(names);
  if (!r) return std::unexpected(r.error());
  for (std::string& name : names) name = Lower(name);
  return names;
}

bool Holds(const std::vector<std::string>& names, std::string_view index) {
  return std::find(names.begin(), names.end(), Lower(index)) != names.end();
}

// "<family>_" and six digits: a month's table, not the base or another family's.
bool IsMonthTable(std::string_view family, std::string_view name) {
  if (!name.starts_with(family) || name.size() != family.size() + 7 || name[family.size()] != '_') return false;
  return std::all_of(name.begin() + static_cast<std::ptrdiff_t>(family.size()) + 1, name.end(),
                     [](char c) { return c >= '0' && c <= '9'; });
}

// The family's newest month table by name (yyyymm sorts as time), or none.
Result<std::optional<std::string>> NewestMonthTable(const orm::HandlePtr& db, std::string_view family) {
  auto tables = model::TablesLike(orm::DB(db), std::string(family) + "_%");
  if (!tables) return std::unexpected(tables.error());
  std::optional<std::string> newest;
  for (std::string& name : *tables)
    if (IsMonthTable(family, name) && (!newest || name > *newest)) newest = std::move(name);
  return newest;
}

}  // namespace

const std::vector<HintedIndex>& HintedIndexes() {
  // One line per index a hint names; the test of this list finds every hint in the sources.
  static const std::vector<HintedIndex> kAll{
      {model::Order::TableName(), "paid_ranking"},            // recharge ranking
      {model::Order::TableName(), "created_at"},              // order list page
      {model::Order::TableName(), "flag_created_at"},         // order totals of a flag
      {model::Order::TableName(), "export_rows"},             // order export
      {model::Order::TableName(), "player_created"},          // order totals of a channel
      {model::ChangedPlayer::TableName(), "player_spending"},  // spending ranking
      {model::AdvertisementLog::TableName(), "event_server_at_idx"},  // advertising details
      {model::AdvertisementLog::TableName(), "event_user_at_server_idx"},  // advertising ranking
      {model::AdvertisementLog::TableName(), "event_at_user_idx"},    // advertising ranking of a short range
      {model::AdvertisementLog::TableName(), "user_p_e_at_idx"},      // advertising ranking's latest rewards
      {model::ReportDayAdvSumm::TableName(), "date_sums_idx"},       // advertising summary
      {model::ReportDayTreasure::TableName(), "date"},               // treasure report
      {model::ReportDayEventBasic::TableName(), "date_sums_idx"},    // condition report
      {model::PlayerCache::TableName(), "level"},                    // treasure star counts
      {model::PlayerCache::TableName(), "server_id"},
  };
  return kAll;
}

Result<std::vector<HintedIndex>> MissingHintedIndexes(const orm::HandlePtr& db) {
  std::map<std::string, std::vector<std::string>> present;  // by table
  for (const HintedIndex& h : HintedIndexes()) {
    auto [it, fresh] = present.try_emplace(std::string(h.table));
    if (!fresh) continue;
    auto names = IndexNames(db, h.table);
    if (!names) return std::unexpected(names.error());
    it->second = std::move(*names);
  }
  std::vector<HintedIndex> missing;
  for (const HintedIndex& h : HintedIndexes())
    if (!Holds(present[std::string(h.table)], h.index)) missing.push_back(h);
  return missing;
}

const std::vector<MonthIndex>& MonthIndexes() {
  static const std::vector<MonthIndex> kAll{
      {model::ChapterLogsUserDetail::TableName(), "extra_idx"},                    // fightingExtra's key look-up
      {model::ChapterLogsUserDetail::TableName(), "chapter_difficulty_event_at"},  // battle list by chapter and mode
  };
  return kAll;
}

Result<std::vector<MissingMonthIndex>> MissingMonthIndexes(const orm::HandlePtr& db) {
  std::map<std::string_view, std::optional<std::string>> newest;  // by family
  std::map<std::string, std::vector<std::string>> present;       // by table
  std::vector<MissingMonthIndex> missing;
  for (const MonthIndex& m : MonthIndexes()) {
    auto [table, fresh] = newest.try_emplace(m.family);
    if (fresh) {
      auto found = NewestMonthTable(db, m.family);
      if (!found) return std::unexpected(found.error());
      table->second = std::move(*found);
    }
    if (!table->second) continue;
    auto [names, unread] = present.try_emplace(*table->second);
    if (unread) {
      auto read = IndexNames(db, *table->second);
      if (!read) return std::unexpected(read.error());
      names->second = std::move(*read);
    }
    if (!Holds(names->second, m.index)) missing.push_back({*table->second, m.index});
  }
  return missing;
}

void CheckMonthIndexes(const orm::HandlePtr& db) {
  if (!db) return;
  auto missing = MissingMonthIndexes(db);
  if (!missing) {
    log::Error("looking up the indexes of the newest month tables failed: {}", missing.error().message);
    return;
  }
  for (const MissingMonthIndex& m : *missing) {
    log::Error("index {} of month table {} is missing in the back-end database: the reads through it scan the "
               "month until `plindor-schema apply` has run",
               m.index, m.table);
  }
}

void CheckHintedIndexes() {
  orm::HandlePtr db = config::DB();
  if (!db) return;
  auto missing = MissingHintedIndexes(db);
  if (!missing) {
    log::Error("looking up the hinted indexes failed: {}", missing.error().message);
  } else {
    for (const HintedIndex& h : *missing) {
      log::Error("index {} of table {} is missing in the back-end database: the routes that read through it fail "
                 "until `plindor-schema apply` has run",
                 h.index, h.table);
    }
  }
  CheckMonthIndexes(db);
}

}  // namespace plindor::server
