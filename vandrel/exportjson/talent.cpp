/*
 * Reads the talent rows, turns their text columns into numbers and writes them as one map keyed by
 * talent id.
 */
#include "vandrel/exportjson/talent.hpp"

#include "vandrel/exportjson/frame.hpp"
#include "vandrel/exportjson/text_number.hpp"
#include "vandrel/platform/textform/textform.hpp"
#include "vandrel/quorvel/morva/model/talent.hpp"

namespace vandrel::exportjson {

void ExtractTalent(const std::string& path) {
  json::Slice<MidTalentAttr> rows;
  ReadTable(path, rows);
  auto out = json::Map<std::int64_t, model::PlayerTalentAttr>::Empty();
  for (const auto& r : rows) {
    // Growth text that does not parse becomes 0, so the check below reports it; a bad BaseValue or
    // CombatEffeUp turns into 0 without a log line.
    model::PlayerTalentAttr t{.ID = r.ID,
                              .MaxLevel = r.MaxLevel,
                              .BaseValue = LenientTextNumber(r.BaseValue),
                              .UpValue = LenientTextNumber(r.UpValue),
                              .ComBatEffe = static_cast<double>(r.ComBatEffe),
                              .CombatEffeUp = LenientTextNumber(r.CombatEffeUp)};
    // not above 0 catches a NaN growth too
    if (t.ID <= 0 || t.MaxLevel <= 0 || !(t.UpValue > 0)) log::Errorf("found talent error {}", textform::Text(r));
    // When an id repeats, the later row replaces the earlier one.
    out.insert_or_assign(t.ID, t);
  }
  WriteServerJson(ServerJsonFile(fs::Base(path)), out);
}

}  // namespace vandrel::exportjson
