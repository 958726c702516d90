// The indexes that statements of the back end name in FORCE or IGNORE INDEX hints. A statement
// naming one fails ("Key … doesn't exist") on a table that lacks it under that name, even with an
// index of the same columns under another: the schema tool adds them by name, and start-up looks
// them up. A constant list, safe from any thread.
#pragma once

#include <string_view>
#include <vector>

namespace plindor::schema {

struct HintedIndex {
  std::string_view table;
  std::string_view index;
};

// Every hinted index, all of them in the back-end database (MYSQL_DSN).
const std::vector<HintedIndex>& HintedIndexes();

// Whether a statement names that index of that table in a hint.
bool IsHinted(std::string_view table, std::string_view index);

}  // namespace plindor::schema
