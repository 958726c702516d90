// The indexes that statements of the back end name in FORCE or IGNORE INDEX hints. A database
// lacking one fails each such statement ("Key … doesn't exist") until `plindor-schema apply` has
// added it, so start-up looks them up once and logs each missing one with that command; the
// routes go on answering their errors. Main thread at start-up; the list is constant.
#pragma once

#include "plindor/platform/error.hpp"
#include "plindor/platform/orm/handle.hpp"

#include <string_view>
#include <vector>

namespace plindor::server {

struct HintedIndex {
  std::string_view table;
  std::string_view index;
};

// Every hinted index, all of them in the back-end database (MYSQL_DSN).
const std::vector<HintedIndex>& HintedIndexes();

// The hinted indexes that `db` lacks, a missing table's included, in list order.
Result<std::vector<HintedIndex>> MissingHintedIndexes(const orm::HandlePtr& db);

// Logs an error per index the back-end database lacks, or the failed look-up; never stops start-up.
void CheckHintedIndexes();

}  // namespace plindor::server
