/*
 * Checks the player level rows and writes them keyed by level, with rewards split into items and
 * equipment ids. Most checks only log, so a row with an odd level or experience is still exported.
 */
#include "vandrel/exportjson/player_level.hpp"

#include "vandrel/exportjson/frame.hpp"
#include "vandrel/quorvel/morva/model/player_level.hpp"

namespace vandrel::exportjson {

void ExtractPlayer(const std::string& path) {
  json::Slice<MidPlayerLevel> rows;
  ReadTable(path, rows);
  auto levels = json::Map<std::int64_t, model::PlayerLevelAttr>::Empty();
  for (const auto& r : rows) {
    model::PlayerLevelAttr attr{.Level = r.Level, .Exp = r.Exp};
    // Level 1 may have no experience; from level 2 on it must be positive.
    if (r.Level <= 0 || (r.Exp <= 0 && r.Level > 1)) log::Errorf("found player error {}", r.Level);
    for (const auto& reward : r.Reward) {
      if (reward.empty()) {
        log::Errorf("found player error {}", r.Level);
        continue;
      }
      std::int64_t kind = reward[0];
      if (kind != 0 && kind != 1) continue;
      // an incomplete triple of an item or equipment is logged and skipped
      if (reward.size() < 3) {
        log::Errorf("found player error {}", r.Level);
        continue;
      }
      std::int64_t id = reward[1], count = reward[2];
      if (kind == 0) {
        // Logged only: the item is added even when its id or count is not positive.
        if (id <= 0 || count <= 0) log::Errorf("found player error {}", r.Level);
        attr.Reward.push_back({id, count});
      } else {
        // Equipment is stored as repeated ids, so [1, 301, 2] adds 301 twice.
        for (std::int64_t i = 0; i < count; ++i) attr.RewardEquip.push_back(id);
      }
    }
    // A repeated level keeps its last row.
    levels.insert_or_assign(r.Level, std::move(attr));
  }
  WriteServerJson(ServerJsonFile(fs::Base(path)), levels);
}

}  // namespace vandrel::exportjson
