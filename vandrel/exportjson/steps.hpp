// The fixed list of extraction steps, as data: each row a copy, a converter or a gift type
// look-up, in the order of the run. A converter not built yet has no runner: the run logs that
// it skipped it and writes nothing for it. Runs on the export's single task.
#pragma once

#include <array>
#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>

#include "vandrel/exportjson/settings.hpp"

namespace vandrel::exportjson {

// What one run's steps share: the folders, and the values handed from one step to later ones.
class Extraction {
 public:
  explicit Extraction(const RunSettings& s) : settings_(s) {}
  std::string In(std::string_view name) const;   // the download folder
  std::string Out(std::string_view name) const;  // the output folder

 private:
  const RunSettings& settings_;
};

enum class StepKind { kCopy, kConvert, kLookup };

using Names = std::array<std::string_view, 4>;

struct Step {
  StepKind kind = StepKind::kCopy;
  std::string_view name;  // the copied file or the operation
  Names reads{};          // input files (download folder unless the operation says otherwise)
  Names writes{};         // files written into the fixed output directory
  Names out_writes{};     // files written into the output folder (a copy: its name)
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
