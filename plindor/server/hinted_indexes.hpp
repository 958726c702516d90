// The indexes that statements of the back end name in FORCE or IGNORE INDEX hints. A database
// lacking one fails each such statement ("Key … doesn't exist") until `plindor-schema apply` has
// added it, so start-up looks them up once and logs each missing one with that command; the
// routes go on answering their errors. Month tables are created by the game, after that command
// may have run, so the newest one of each family read through an index is looked at too, at
// start and daily. The game databases are looked at for the indexes the player look-ups read
// through, whose lack only slows them. The lists are constant; the checks keep nothing and run on
// any thread.
#pragma once

#include "plindor/platform/error.hpp"
#include "plindor/platform/orm/handle.hpp"
#include "plindor/schema/hinted_indexes.hpp"

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace plindor::server {

using schema::HintedIndex;
using schema::HintedIndexes;

// The hinted indexes that `db` lacks, a missing table's included, in list order.
Result<std::vector<HintedIndex>> MissingHintedIndexes(const orm::HandlePtr& db);

// A family of month tables (`<family>_<yyyymm>`) and an index its statements read through.
struct MonthIndex {
  std::string_view family;
  std::string_view index;
};

// Every such index, all of them in the back-end database (MYSQL_DSN).
const std::vector<MonthIndex>& MonthIndexes();

struct MissingMonthIndex {
  std::string table;  // the family's newest month table
  std::string_view index;
};

// The listed indexes that the newest month table of their family lacks in `db`, in list order; a
// family without month tables lacks nothing.
Result<std::vector<MissingMonthIndex>> MissingMonthIndexes(const orm::HandlePtr& db);

// Logs an error per listed index the newest month table of its family lacks in `db`, or the failed
// look-up. The daily job.
void CheckMonthIndexes(const orm::HandlePtr& db);

// Logs one warning naming the tables of `dbs` that begin like a split table's name but are of no
// family's form (an operator's copy such as chapter_logs_user_details_bak), which every family
// read leaves out; nothing when there are none.
void CheckFamilyNames(const std::vector<orm::HandlePtr>& dbs);

// An index of a game database's table that the back end's look-ups of players read through:
// without it each look-up reads the table whole.
struct GameIndex {
  std::string_view table;
  std::string_view index;
};

// Every such index (player_attr.playerid).
const std::vector<GameIndex>& GameIndexes();

// The listed indexes that game database `db` lacks, a missing table's included, judged as the
// schema tool judges them, in list order.
Result<std::vector<GameIndex>> MissingGameIndexes(const orm::HandlePtr& db);

// Logs a warning per game database (by server number) and listed index it lacks, or the failed
// look-up.
void CheckGameIndexes(const std::map<int, orm::HandlePtr>& games);

// Logs an error per index the back-end database lacks, month tables' included, or the failed
// look-up, the tables left out of their families (CheckFamilyNames, with the login database), and
// the game databases' missing indexes (CheckGameIndexes); never stops start-up.
void CheckHintedIndexes();

}  // namespace plindor::server
