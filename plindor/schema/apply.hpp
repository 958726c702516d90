// The schema tool's work: the CREATE TABLE text of every declared table, and bringing the
// configured databases up to the declarations without touching rows: missing databases, tables
// and indexes are added (indexes built online) and varchar columns declared longer are widened;
// any other difference is listed and left, and fails the run once the rest is done. Runs once,
// from the main thread.
#pragma once

#include "plindor/config/server_numbers.hpp"
#include "plindor/platform/error.hpp"
#include "plindor/platform/orm/db.hpp"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace plindor::schema {

// One database the configuration names and the tables that belong in it.
struct Target {
  std::string key;                 // the environment key, "MYSQL_DSN"
  std::string dsn;
  unsigned homes = 0;              // query::Home bits
  std::vector<std::string> ddl;    // CREATE TABLE statements, in the root's order
};

// The CREATE TABLE statements of the tables of the given homes (account shards as 1 to 4).
std::vector<std::string> SchemaFor(unsigned homes);
// The databases of MYSQL_DSN, ADMIN_MYSQL_DSN, MYSQL_LOGIN_DSN, MYSQL_MORVA_DSN and the numbered
// MYSQL_MORVA<n>_DSN (four numbers in a row without one end the scan); unset keys are skipped.
// Several keys naming one database merge into one target.
std::vector<Target> Targets(const config::EnvLookup& env);

struct ApplyOptions {
  bool dry_run = false;  // say the changes, make none
};
// Looks at every target first, then creates what is missing: the database, declared tables, and
// the declared indexes of each existing table of a declared family (the table, and the members
// of its family of split tables, model::Families: shards, month and per-chapter tables). A
// declared index counts as present when an index of the same columns, prefixes, order and
// uniqueness exists under any name, unless a statement names it in a hint (HintedIndexes). A
// varchar column shorter than declared, alike otherwise, is widened first, keeping its character
// set, collation and comment: in place and online while its length prefix keeps its size (at
// most 255 bytes, or more than 255 both before and after), else by ALGORITHM=INSTANT where the
// server takes it and by a plain ALTER that copies the table where it doesn't, the run saying which. `say` gets one line per change and per target, DSNs masked. Every other difference in a
// column's type, length, signedness, nullability or default, or an index of a declared name over
// other columns (and no index of the declared columns), is said and left as it is: the other
// changes are still made, and the run then fails naming the count. Nothing is ever dropped or
// narrowed.
Result<void> Apply(const std::vector<Target>& targets, const std::function<void(const std::string&)>& say,
                   ApplyOptions options = {});

// A column of an existing table that Apply would widen.
struct PendingWidening {
  std::string family;  // the declared table, the family's base name for a member
  std::string table;
  std::string column;
  std::string existing_type;  // as the database reports it
  std::string declared_type;
};
// The columns of the handle's database, which holds the tables of `homes`, that Apply would widen,
// judged as Apply judges them; reads the database's catalogue, changes nothing.
Result<std::vector<PendingWidening>> PendingWidenings(const orm::DB& db, unsigned homes);

// Those of `indexes` (declared indexes of `layout`, by name) that table `table` of the handle's
// database lacks, judged as Apply judges them: present under any name with the declared columns,
// order and uniqueness, a hinted one under its own. A name the layout does not declare is missing.
Result<std::vector<std::string>> MissingIndexes(const orm::DB& db, const orm::TableMeta& layout, const std::string& table,
                                                const std::vector<std::string>& indexes);

// A column type as the comparison sees it: lower case, integer display widths dropped, aliases
// spelled one way ("int(10) unsigned" and "int unsigned" are one type).
std::string NormalColumnType(std::string_view sql_type);
// Whether a default reported by the server (NULL: none) is the declared one (NULL: none).
bool SameDefault(const std::optional<std::string>& declared, const std::optional<std::string>& reported,
                 std::string_view sql_type);

}  // namespace plindor::schema
