/*
 * Builds the appraisal file from three sources: the antique rows, the upgrade levels passed in by
 * the caller and the typed settings cells. The levels must therefore be extracted first.
 */
#include "vandrel/exportjson/curio_evaluate.hpp"

#include <memory>
#include <unordered_map>

#include "vandrel/exportjson/curio_items.hpp"
#include "vandrel/exportjson/frame.hpp"
#include "vandrel/exportjson/typed_cells.hpp"

namespace vandrel::exportjson {

namespace {

// The cell's value, which its rule gives one kind; another kind is a fault.
template <class T>
const T* Setting(const TypedMap& cells, const std::string& key, const char* kind) {
  auto it = cells.find(key);
  // A missing key is no fault; the caller then keeps the default.
  if (it == cells.end()) return nullptr;
  const T* v = std::get_if<T>(&it->second);
  if (!v) throw Fault(fmt::format("{} holds another kind of value than {}", key, kind));
  return v;
}

}  // namespace

void ExtractCurioEvaluate(const std::string& path, const std::string& costPath, const model::CurioLevels& levels) {
  json::Slice<MidCurioOut> rows;
  ReadTable(path, rows);
  model::CurioEvaluate out;
  // The pointers stay valid while Outs grows, because each record has its own heap allocation
  // owned by a shared pointer.
  std::unordered_map<std::int64_t, model::CurioOut*> first_of;  // antique -> its first out
  for (const auto& r : rows) {
    out.Outs.push_back(std::make_shared<model::CurioOut>(model::CurioOut{r.Id, r.Weight, 0}));
    // For a repeated antique the first row stays registered and receives the sum.
    first_of.try_emplace(r.Id, out.Outs.back().get());
  }
  for (const auto& [key, level] : levels) {
    auto o = first_of.find(level.Type);
    if (o == first_of.end()) continue;
    // Levels with cost counts 3 and 5 and one without a cost give 3 + 5 + 1 = 9.
    o->second->Max += level.Cost ? level.Cost->Count : 1;  // a level without a cost counts once
  }
  // Without cells the three settings keep their defaults and the file is still written.
  if (auto cells = RowsToCols2(costPath, false)) {
    if (auto cost = Setting<List<List<std::int64_t>>>(*cells, "antiqueAppraisalCost", "a list of integer lists"))
      for (const auto& item : *cost) out.Cost.push_back(LeadingPair(item));
    if (auto reward = Setting<double>(*cells, "antiqueShowBaseReward", "a float")) out.ShowBaseReward = *reward;
    if (auto cd = Setting<std::int64_t>(*cells, "antiqueShowBaseRewardCD", "an integer")) out.ShowHotCD = *cd;
  }
  WriteServerJson(ServerJsonFile(fs::Base(path)), out);
}

}  // namespace vandrel::exportjson
