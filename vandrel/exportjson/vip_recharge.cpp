/*
 * Copies each row of the VIP table into a model::VipGift, checking the grant pairs on the way, and
 * writes the whole list under the table's base name.
 */
#include "vandrel/exportjson/vip_recharge.hpp"

#include "vandrel/exportjson/frame.hpp"
#include "vandrel/platform/textform/textform.hpp"
#include "vandrel/quorvel/morva/model/vip_gift.hpp"

namespace vandrel::exportjson {

void ExtractVIPRecharge(const std::string& filePath) {
  json::Slice<MidVipEffect> rows;
  ReadTable(filePath, rows);
  auto out = json::Slice<model::VipGift>::Empty();
  for (const auto& r : rows) {
    model::VipGift& v = out.emplace_back();
    v.ID = r.ID;
    v.PatrolTime = r.PatrolTime;
    v.PatrolRate = r.PatrolRate;
    v.StamaTopLimit = r.StamaTopLimit;
    v.ActivitysTicket = r.ActivitysTicket;
    v.ChapterTicket = r.ChapterTicket;
    v.ClimbFloorTicket = r.ClimbFloorTicket;
    for (const auto& m : r.Materials) {
      // Exactly two numbers are needed: [101, 5] is kept, while [101] and [101, 5, 1] are logged
      // and skipped without losing the row.
      if (m.size() == 2) v.Materials.push_back({m[0], m[1]});
      else log::Errorf("foud ExtractVIPRecharge error {}\n", textform::Text(m));
    }
    // Only reported; the row stays in the output.
    if (v.ID <= 0) log::Errorf("foud ExtractVIPRecharge error {}\n", textform::Text(v));
  }
  WriteServerJson(ServerJsonFile(fs::Base(filePath)), out);
}

}  // namespace vandrel::exportjson
