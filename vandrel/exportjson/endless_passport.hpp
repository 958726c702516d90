// The endless passport's levels: the experience needed from the start up to each level and its
// three reward tiers, each one triple with a reward box opened behind it. Runs on the export's
// single task.
#pragma once

#include <cstdint>
#include <string>

#include "vandrel/exportjson/reward_box.hpp"

namespace vandrel::exportjson {

struct MidEndlessPass {
  std::int64_t ID = 0;
  std::int64_t NeedExp = 0;
  RewardTriple Ordinary{};
  RewardTriple Middle{};
  RewardTriple Senior{};

  static constexpr auto JsonFields() {
    using P = MidEndlessPass;
    return std::tuple{json::Field{"ID", &P::ID}, json::Field{"NeedExp", &P::NeedExp},
                      json::Field{"Ordinary", &P::Ordinary}, json::Field{"Middle", &P::Middle},
                      json::Field{"Senior", &P::Senior}};
  }
};

// "EndlessPassportList.json" into the server file of the same name; no rows give null.
void ExtractEndlessPassportList(const std::string& path, const RewardBoxes& boxes);

}  // namespace vandrel::exportjson
