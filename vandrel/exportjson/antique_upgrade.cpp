#include "vandrel/exportjson/antique_upgrade.hpp"

#include <limits>

#include "vandrel/exportjson/curio_items.hpp"
#include "vandrel/exportjson/frame.hpp"
#include "vandrel/quorvel/log/log.hpp"

namespace vandrel::exportjson {

namespace {

// Beyond this a type's keys no longer fit in 64 bits.
constexpr std::int64_t kMaxCurioType = std::numeric_limits<std::int64_t>::max() / 1000 - 1;

}  // namespace

model::CurioLevels ExtractAntiqueEnd(const std::string& path) {
  std::string base = fs::Base(path);
  json::Slice<MidCurioEnd> rows;
  ReadTable(path, rows);
  auto levels = model::CurioLevels::Empty();
  for (const auto& r : rows) {
    // a level outside 0 to 999 would share its key with a level of another type
    if (r.Level < 0 || r.Level > kMaxCurioLevel || r.Type < -kMaxCurioType || r.Type > kMaxCurioType) {
      log::Errorf("{} antiques_id {} level {}: type x 1000 + level is no key of its own (levels 0 to {}), row left out",
                  base, r.Type, r.Level, kMaxCurioLevel);
      continue;
    }
    std::int64_t key = r.Type * 1000 + r.Level;
    levels.insert_or_assign(key,
                            {key, r.Type, r.Level, ExactPair(r.LevelUpCost), ExactPair(r.Reward), r.RewardSpan, 0});
  }
  for (auto& [key, level] : levels) {
    if (level.Level == kMaxCurioLevel) continue;  // key + 1 is level 0 of the next type
    if (levels.contains(key + 1)) level.NextLevel = key + 1;
  }
  WriteServerJson(ServerJsonFile(base), levels);
  return levels;
}

}  // namespace vandrel::exportjson
