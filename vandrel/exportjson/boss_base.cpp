/*
 * Turns the single row of the boss war table into one server record, writing only after both clock
 * times have been read.
 */
#include "vandrel/exportjson/boss_base.hpp"

#include "vandrel/exportjson/frame.hpp"
#include "vandrel/exportjson/loaders.hpp"
#include "vandrel/platform/timefmt/timefmt.hpp"
#include "vandrel/quorvel/morva/model/activity.hpp"

namespace vandrel::exportjson {

void ExtractBossBase(const std::string& path) {
  json::Slice<MidBossBase> rows;
  loadJsonFile(path, rows);
  // Also stops a table without rows, so rows[0] below exists.
  if (rows.size() != 1) {
    log::Errorf("{} holds {} rows, one expected: not written", fs::Base(path), rows.size());
    return;
  }
  const MidBossBase& r = rows[0];
  model::BossBase out{.CombatTimeLen = r.CombatTimeLen,
                      .AttackReport = r.AttackReportSpan,
                      .KillDelayNotify = r.KillDelayNotify,
                      .BossMinHpUp = r.BossMinHpUp};
  // Clock text becomes seconds after midnight: 20:30:00 gives 20 x 3600 + 30 x 60 = 73800.
  auto start = timefmt::ParseClock(r.StartTime);
  if (!start) return log::Warnln(start.error());
  out.StartTime = *start;
  auto end = timefmt::ParseClock(r.EndTime);
  if (!end) return log::Warnln(end.error());
  out.EndTime = *end;
  WriteServerJson(ServerJsonFile(fs::Base(path)), out);
}

}  // namespace vandrel::exportjson
