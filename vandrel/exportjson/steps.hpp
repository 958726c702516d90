// The fixed list of extraction steps, as data: each row a copy, a converter or a gift type
// look-up, in the order of the run. A converter plugs in through the runner of its row, which
// passes it the paths of the row and the values earlier steps handed on; a row without a runner
// is logged as not built and writes nothing. Runs on the export's single task.
#pragma once

#include <array>
#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>

#include "vandrel/exportjson/gift_center.hpp"
#include "vandrel/exportjson/reward_box.hpp"
#include "vandrel/exportjson/settings.hpp"
#include "vandrel/quorvel/morva/model/base_config.hpp"
#include "vandrel/quorvel/morva/model/curio.hpp"
#include "vandrel/quorvel/morva/model/sales_goods.hpp"

namespace vandrel::exportjson {

// What one run's steps share: the folders, and the values handed from one step to later ones
// (held for the length of the run only).
struct Extraction {
  explicit Extraction(const RunSettings& s) : settings(s) {}
  std::string In(std::string_view name) const;   // the download folder
  std::string Out(std::string_view name) const;  // the output folder

  const RunSettings& settings;
  model::BaseConfig base_config;         // step 1; its LimitgiftPerDayMaximum goes to step 34
  GiftCenterItems gift_centre;           // step 9, for the gift type look-ups
  std::int64_t gift_type = 0;            // each look-up's answer, for the gift converter after it
  model::GoodsList gift_goods;           // steps 11 to 33 append, step 34 takes the list
  RewardBoxes reward_boxes;              // step 45, for steps 46, 52, 53, 54 and 155
  model::CurioLevels antique_levels;     // step 60, for step 62
};

enum class StepKind { kCopy, kConvert, kLookup };

using Names = std::array<std::string_view, 4>;

struct Step {
  StepKind kind = StepKind::kCopy;
  std::string_view name;  // the copied file or the operation
  Names reads{};          // input files (download folder unless the operation says otherwise)
  Names writes{};         // files written into the output folder (a copy: its name)
  void (*run)(Extraction&) = nullptr;

  bool built() const { return kind == StepKind::kCopy || run != nullptr; }
};

inline constexpr std::size_t kStepCount = 259;
const std::array<Step, kStepCount>& Steps();

// Runs step i (0-based) of the list.
void RunStep(Extraction& x, std::size_t i);
// All steps in order.
void ExtractJson();

}  // namespace vandrel::exportjson
