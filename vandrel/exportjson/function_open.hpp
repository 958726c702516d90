// The function-opening table read into memory, each game function by its id. The table itself
// reaches the game servers as a plain copy. Runs on the export's task.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "vandrel/platform/json/fields.hpp"

namespace vandrel::exportjson {

struct FunctionOpenItem {
  std::int64_t Id = 0;
  std::int64_t LevelLimit = 0;

  static constexpr auto JsonFields() {
    return std::tuple{json::Field{"id", &FunctionOpenItem::Id}, json::Field{"levelLimit", &FunctionOpenItem::LevelLimit}};
  }
};

// Makes the table anew from path; a later row of an id replaces an earlier one.
void LoadFunctionOpen(const std::string& path);
const std::map<std::int64_t, FunctionOpenItem>& AllFunctionOpen();

}  // namespace vandrel::exportjson
