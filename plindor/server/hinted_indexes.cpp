/*
 * Finds out which listed indexes the databases lack, and which table names fall outside their
 * families, and logs the findings without changing a database. The Missing functions return what
 * is lacking or an error; the Check functions turn both into log lines, so a failed look-up does
 * not reach their caller. CheckHintedIndexes runs the checks in turn, and CheckMonthIndexes can
 * also be called alone, as the daily job does. Hinted indexes are compared by name, since a hint
 * names its index, while month and game indexes are judged by schema::MissingIndexes. The Check
 * functions skip null handles; the Missing functions expect a real one.
 */
#include "plindor/server/hinted_indexes.hpp"

#include "plindor/config/db.hpp"
#include "plindor/platform/log/log.hpp"
#include "plindor/platform/orm/db.hpp"
#include "plindor/platform/orm/scan.hpp"
#include "plindor/schema/model/chapter_logs_user_detail.hpp"
#include "plindor/schema/model/player_attr.hpp"
#include "plindor/schema/apply.hpp"
#include "plindor/schema/model/routing.hpp"
#include "plindor/schema/query/query.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <map>
#include <optional>
#include <string>

namespace plindor::server {

namespace {

// MySQL treats index names without regard to case, so both sides of a comparison are lowered. The
// lambda takes unsigned char because std::tolower is undefined for negative char values.
std::string Lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// The index names of a table, lower case; none for a missing table.
Result<std::vector<std::string>> IndexNames(const orm::HandlePtr& db, std::string_view table) {
  std::vector<std::string> names;
  // STATISTICS has one row per column of an index, so an index over three columns would come back
  // three times without DISTINCT.
  auto r = orm::DB(db)
               .Raw("SELECT DISTINCT INDEX_NAME AS `value` FROM information_schema.STATISTICS "
                    "WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = ?",
                    std::string(table))
               .Scan(names);
  if (!r) return std::unexpected(r.error());
  for (std::string& name : names) name = Lower(name);
  return names;
}

// Only the index is lowered here; the names must already be lower case, as IndexNames returns
// them.
bool Holds(const std::vector<std::string>& names, std::string_view index) {
  return std::find(names.begin(), names.end(), Lower(index)) != names.end();
}

// The family's newest month table by name (yyyymm sorts as time), or none.
Result<std::optional<std::string>> NewestMonthTable(const orm::HandlePtr& db, std::string_view family) {
  const model::Family* f = model::FamilyOf(family);
  // A family that FamilyOf does not know is looked up as a month family of that name. Taking the
  // last entry relies on FamilyTables listing the names in ascending order, so that a table ending
  // in _202401 comes after one ending in _202312.
  auto tables = model::FamilyTables(orm::DB(db), f ? *f : model::Family{family, model::Suffix::Month});
  if (!tables) return std::unexpected(tables.error());
  if (tables->empty()) return std::nullopt;
  return std::move(tables->back());
}

// The declaration of a table, or none.
const orm::TableMeta* LayoutOf(std::string_view table) {
  // Month tables share one declaration under the family's name without the month, so callers pass
  // the family and not the name of a single month's table.
  for (const query::TableInfo& t : query::Tables())
    if (t.meta().table == table) return &t.meta();
  return nullptr;
}

}  // namespace

Result<std::vector<HintedIndex>> MissingHintedIndexes(const orm::HandlePtr& db) {
  std::map<std::string, std::vector<std::string>> present;  // by table
  for (const HintedIndex& h : HintedIndexes()) {
    // Several hints may name one table. Only the first inserts an entry and queries the database;
    // the later ones find it and move on.
    auto [it, fresh] = present.try_emplace(std::string(h.table));
    if (!fresh) continue;
    auto names = IndexNames(db, h.table);
    if (!names) return std::unexpected(names.error());
    it->second = std::move(*names);
  }
  std::vector<HintedIndex> missing;
  // A table that does not exist has an empty list of names, so all its hinted indexes are
  // reported. Walking the list again, rather than the map, keeps the list's order.
  for (const HintedIndex& h : HintedIndexes())
    if (!Holds(present[std::string(h.table)], h.index)) missing.push_back(h);
  return missing;
}

const std::vector<MonthIndex>& MonthIndexes() {
  static const std::vector<MonthIndex> kAll{
      {model::ChapterLogsUserDetail::TableName(), "extra_idx"},                    // fightingExtra's key look-up
      {model::ChapterLogsUserDetail::TableName(), "chapter_difficulty_event_at"},  // battle list by chapter and mode
  };
  return kAll;
}

Result<std::vector<MissingMonthIndex>> MissingMonthIndexes(const orm::HandlePtr& db) {
  // Each family's newest month table, and the listed indexes of the family, in list order.
  std::vector<std::pair<std::string_view, std::vector<std::string>>> families;
  // Grouping first means one table look-up per family: the two indexes listed for
  // ChapterLogsUserDetail become one family with two names. The iterator is taken again from
  // insert, as the vector may have moved its elements.
  for (const MonthIndex& m : MonthIndexes()) {
    auto it = std::find_if(families.begin(), families.end(), [&](const auto& f) { return f.first == m.family; });
    if (it == families.end()) it = families.insert(families.end(), {m.family, {}});
    it->second.emplace_back(m.index);
  }
  std::vector<MissingMonthIndex> missing;
  for (const auto& [family, indexes] : families) {
    auto table = NewestMonthTable(db, family);
    if (!table) return std::unexpected(table.error());
    // The look-up worked but the family has no month table yet, which is no error.
    if (!*table) continue;
    const orm::TableMeta* layout = LayoutOf(family);
    // A listed family without a declaration can't be judged, so this fails the whole look-up
    // instead of counting the index as missing.
    if (!layout) return Fail(fmt::format("no declaration of the month tables {}", family));
    // As the schema tool judges them: an index of the same columns under another name serves.
    auto lacking = schema::MissingIndexes(orm::DB(db), *layout, **table, indexes);
    if (!lacking) return std::unexpected(lacking.error());
    // The result keeps a string_view, so the index is taken from the constant list; a view into
    // lacking would dangle once this pass of the loop ends.
    for (const MonthIndex& m : MonthIndexes())
      if (m.family == family && std::find(lacking->begin(), lacking->end(), m.index) != lacking->end())
        missing.push_back({**table, m.index});
  }
  return missing;
}

void CheckMonthIndexes(const orm::HandlePtr& db) {
  if (!db) return;
  auto missing = MissingMonthIndexes(db);
  if (!missing) {
    log::Error("looking up the indexes of the newest month tables failed: {}", missing.error().message);
    return;
  }
  for (const MissingMonthIndex& m : *missing) {
    log::Error("index {} of month table {} is missing in the back-end database: the reads through it scan the "
               "month until `plindor-schema apply` has run",
               m.index, m.table);
  }
}

const std::vector<GameIndex>& GameIndexes() {
  static const std::vector<GameIndex> kAll{
      {model::PlayerAttr::TableName(), "playerid"},  // every player look-up by id
  };
  return kAll;
}

Result<std::vector<GameIndex>> MissingGameIndexes(const orm::HandlePtr& db) {
  std::vector<GameIndex> missing;
  for (const GameIndex& g : GameIndexes()) {
    const orm::TableMeta* layout = LayoutOf(g.table);
    if (!layout) return Fail(fmt::format("no declaration of the table {}", g.table));
    // As the schema tool judges them: an index of the same columns under another name serves.
    auto lacking = schema::MissingIndexes(orm::DB(db), *layout, std::string(g.table), {std::string(g.index)});
    // The first failed look-up gives up on this database, and the indexes already found missing
    // are dropped with it.
    if (!lacking) return std::unexpected(lacking.error());
    if (!lacking->empty()) missing.push_back(g);
  }
  return missing;
}

void CheckGameIndexes(const std::map<int, orm::HandlePtr>& games) {
  for (const auto& [server, db] : games) {
    if (!db) continue;
    auto missing = MissingGameIndexes(db);
    if (!missing) {
      log::Error("looking up the indexes of the game database of server {} failed: {}", server, missing.error().message);
      // One database that can't be read does not keep the remaining servers from being checked.
      continue;
    }
    for (const GameIndex& g : *missing) {
      log::Warn("index {} of table {} is missing in the game database of server {}: each look-up of players by id "
                "reads the whole table until `plindor-schema apply` has run",
                g.index, g.table, server);
    }
  }
}

void CheckHintedIndexes() {
  orm::HandlePtr db = config::DB();
  // Without a back-end handle the whole start-up check is skipped, the login and game databases
  // included.
  if (!db) return;
  auto missing = MissingHintedIndexes(db);
  if (!missing) {
    log::Error("looking up the hinted indexes failed: {}", missing.error().message);
  } else {
    for (const HintedIndex& h : *missing) {
      log::Error("index {} of table {} is missing in the back-end database: the routes that read through it fail "
                 "until `plindor-schema apply` has run",
                 h.index, h.table);
    }
  }
  // Runs even when the hinted look-up above failed, as the checks don't depend on each other.
  CheckMonthIndexes(db);
  CheckFamilyNames({db, config::LDB()});
  CheckGameIndexes(config::GDBGroup());
}

void CheckFamilyNames(const std::vector<orm::HandlePtr>& dbs) {
  std::vector<std::string> left_out;
  for (const orm::HandlePtr& db : dbs) {
    if (!db) continue;
    auto names = model::LeftOutOfFamilies(orm::DB(db));
    if (!names) {
      log::Error("looking up the tables of the split-table families failed: {}", names.error().message);
      continue;
    }
    left_out.insert(left_out.end(), names->begin(), names->end());
  }
  if (left_out.empty()) return;
  // Several settings may name one database.
  std::sort(left_out.begin(), left_out.end());
  // std::unique drops only neighbouring duplicates, so the sort must come first.
  left_out.erase(std::unique(left_out.begin(), left_out.end()), left_out.end());
  std::string forms;
  for (const model::Family& f : model::Families())
    forms += fmt::format("{}{}_{}", forms.empty() ? "" : ", ", f.base, f.suffix == model::Suffix::Month ? "<yyyymm>" : "<n>");
  log::Warn("tables left out of every read of their family, as their names are of no family's form ({}): {}", forms,
            fmt::join(left_out, ", "));
}

}  // namespace plindor::server
