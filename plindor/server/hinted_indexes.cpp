#include "plindor/server/hinted_indexes.hpp"

#include "plindor/config/db.hpp"
#include "plindor/platform/log/log.hpp"
#include "plindor/platform/orm/db.hpp"
#include "plindor/platform/orm/scan.hpp"
#include "plindor/schema/model/advertisement_log.hpp"
#include "plindor/schema/model/changed_player.hpp"
#include "plindor/schema/model/order.hpp"
#include "plindor/schema/model/player_cache.hpp"
#include "plindor/schema/model/report_day_adv_summ.hpp"
#include "plindor/schema/model/report_day_event_basic.hpp"
#include "plindor/schema/model/report_day_treasure.hpp"

#include <algorithm>
#include <map>
#include <string>

namespace plindor::server {

namespace {

std::string Lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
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
  std::map<std::string, std::vector<std::string>> present;  // by table, lower case
  for (const HintedIndex& h : HintedIndexes()) {
    auto [it, fresh] = present.try_emplace(std::string(h.table));
    if (!fresh) continue;
    auto r = orm::DB(db)
                 .Raw("SELECT DISTINCT INDEX_NAME AS `value` FROM information_schema.STATISTICS "
                      "WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = ?",
                      std::string(h.table))
                 .Scan(it->second);
    if (!r) return std::unexpected(r.error());
    for (std::string& name : it->second) name = Lower(name);
  }
  std::vector<HintedIndex> missing;
  for (const HintedIndex& h : HintedIndexes()) {
    const std::vector<std::string>& names = present[std::string(h.table)];
    if (std::find(names.begin(), names.end(), Lower(h.index)) == names.end()) missing.push_back(h);
  }
  return missing;
}

void CheckHintedIndexes() {
  orm::HandlePtr db = config::DB();
  if (!db) return;
  auto missing = MissingHintedIndexes(db);
  if (!missing) {
    log::Error("looking up the hinted indexes failed: {}", missing.error().message);
    return;
  }
  for (const HintedIndex& h : *missing) {
    log::Error("index {} of table {} is missing in the back-end database: the routes that read through it fail "
               "until `plindor-schema apply` has run",
               h.index, h.table);
  }
}

}  // namespace plindor::server
