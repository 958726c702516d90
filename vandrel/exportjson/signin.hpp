// The seven-day sign-in table "Sign.json" as reward lists keyed by day number, with the check
// of each day's rewards. Runs on the export's task.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "vandrel/platform/json/containers.hpp"
#include "vandrel/platform/json/fields.hpp"

namespace vandrel::exportjson {

// [kind, id, count]: short triples are zero-filled, longer ones cut.
using SigninTriple = std::array<std::uint64_t, 3>;

struct MidSignin {
  std::string DayIndex;
  json::Slice<SigninTriple> Reward;
  json::Slice<SigninTriple> Reward2;

  static constexpr auto JsonFields() {
    return std::tuple{json::Field{"DaysString", &MidSignin::DayIndex}, json::Field{"Reward", &MidSignin::Reward},
                      json::Field{"Reward2", &MidSignin::Reward2}};
  }
};

struct SignIn {
  json::Slice<SigninTriple> Awards;
  json::Slice<SigninTriple> Awards2;

  static constexpr auto JsonFields() {
    return std::tuple{json::Field{"Awards", &SignIn::Awards}, json::Field{"Awards2", &SignIn::Awards2}};
  }
};

// "第一天" to "第七天" as 1 to 7; any other name is logged and gives 0.
std::int64_t convertDay(std::string_view name);
// Logs each reward of the first list with a kind other than 0 and 1, or an id or count of 0.
void CheckSigninValid(const SignIn& s);
// Writes "Sign.json".
void ExtractSignin(const std::string& path);

}  // namespace vandrel::exportjson
