// The antique appraisal: what each antique can yield at most (summed over its upgrade levels),
// the appraisal cost and the show reward settings. Runs on the export's single task.
#pragma once

#include <cstdint>
#include <string>

#include "vandrel/platform/json/fields.hpp"
#include "vandrel/quorvel/morva/model/curio.hpp"

namespace vandrel::exportjson {

struct MidCurioOut {
  std::int64_t Id = 0;
  std::int64_t Weight = 0;

  static constexpr auto JsonFields() {
    return std::tuple{json::Field{"antiques_id", &MidCurioOut::Id}, json::Field{"weight", &MidCurioOut::Weight}};
  }
};

// "antiqueAppraisal.json" and the typed cells of "antiqueAppraisalCost.json" into the server file
// "antiqueAppraisal.json". A settings cell of another kind than its rule names is a fault.
void ExtractCurioEvaluate(const std::string& path, const std::string& costPath, const model::CurioLevels& levels);

}  // namespace vandrel::exportjson
