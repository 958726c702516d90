/*
 * Reads the ranking bands, splits each band's whole triple list in one pass, and writes one record
 * per band in file order, with type and both limits copied unchanged.
 */
#include "vandrel/exportjson/pvp_ranking_reward.hpp"

#include "vandrel/exportjson/frame.hpp"
#include "vandrel/quorvel/morva/model/rank_prize.hpp"

namespace vandrel::exportjson {

void ExtractPVPRankingReward(const std::string& path) {
  json::Slice<MidNormalRankPrize> rows;
  ReadTable(path, rows);
  auto out = json::Slice<model::PVPRankPrize>::Empty();
  out.reserve(rows.size());
  for (const auto& r : rows) {
    SplitResult s = getMaterialsPerType(r.Prize);
    out.push_back({r.Type, r.Min, r.Max, std::move(s.materials), std::move(s.equips)});
  }
  WriteServerJson(ServerJsonFile(fs::Base(path)), out);
}

}  // namespace vandrel::exportjson
