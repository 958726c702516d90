#include "plindor/schema/hinted_indexes.hpp"

#include "plindor/schema/model/advertisement_log.hpp"
#include "plindor/schema/model/changed_player.hpp"
#include "plindor/schema/model/order.hpp"
#include "plindor/schema/model/player_cache.hpp"
#include "plindor/schema/model/report_day_adv_summ.hpp"
#include "plindor/schema/model/report_day_event_basic.hpp"
#include "plindor/schema/model/report_day_treasure.hpp"

#include <algorithm>

namespace plindor::schema {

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

bool IsHinted(std::string_view table, std::string_view index) {
  const auto& all = HintedIndexes();
  return std::any_of(all.begin(), all.end(), [&](const HintedIndex& h) { return h.table == table && h.index == index; });
}

}  // namespace plindor::schema
