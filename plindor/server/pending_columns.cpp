/*
 * Gathers the columns that the schema tool would still widen and turns them into one log line per
 * column. The databases are first merged by handle, then each is looked up once, and the findings
 * are collected by family and column before a line is written. A failed look-up becomes a line of
 * its own and the other databases are still looked at.
 */
#include "plindor/server/pending_columns.hpp"

#include "plindor/config/db.hpp"
#include "plindor/platform/log/log.hpp"
#include "plindor/platform/orm/db.hpp"
#include "plindor/schema/apply.hpp"
#include "plindor/schema/query/query.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <map>
#include <set>

namespace plindor::server {

namespace {

// What was found for one column over all databases. The sets drop repeats, so two handles of one
// database do not double a table or a type.
struct Pending {
  std::string declared_type;
  std::set<std::string> existing_types;
  std::set<std::string> tables;
};

}  // namespace

std::vector<std::string> PendingWideningLines(const std::vector<SchemaHome>& dbs) {
  // One look at each handle, with every home it serves.
  std::vector<SchemaHome> merged;
  for (const SchemaHome& h : dbs) {
    if (!h.db) continue;
    auto it = std::find_if(merged.begin(), merged.end(), [&](const SchemaHome& m) { return m.db == h.db; });
    if (it == merged.end()) merged.push_back(h);
    else it->homes |= h.homes;
  }
  std::vector<std::string> lines;
  std::map<std::string, Pending> pending;  // by family.column
  for (const SchemaHome& h : merged) {
    auto found = schema::PendingWidenings(orm::DB(h.db), h.homes);
    if (!found) {
      lines.push_back(fmt::format("looking up the columns to widen failed: {}", found.error().message));
      continue;
    }
    for (const schema::PendingWidening& w : *found) {
      Pending& p = pending[w.family + "." + w.column];
      p.declared_type = w.declared_type;
      p.existing_types.insert(w.existing_type);
      p.tables.insert(w.table);
    }
  }
  for (const auto& [column, p] : pending) {
    std::string where;
    // The tables are named only when the column's own name does not tell them. For
    // "admin_logs.access_ip" found in the single table admin_logs, the table plus ".access_ip"
    // equals the column and nothing is added. Each entry has at least one table, so begin() is
    // valid.
    if (p.tables.size() > 1 || *p.tables.begin() + column.substr(column.rfind('.')) != column) {
      // At most five tables are listed: with seven, the line names five and ends in "and 2 more".
      std::vector<std::string> first(p.tables.begin(), std::next(p.tables.begin(), std::min<std::size_t>(p.tables.size(), 5)));
      where = fmt::format(" (in {}{})", fmt::join(first, ", "),
                          p.tables.size() > first.size() ? fmt::format(" and {} more", p.tables.size() - first.size()) : "");
    }
    lines.push_back(fmt::format("column {} is {} where this version declares {}{}: a longer value fails its write "
                                "until `plindor-schema apply` has widened it",
                                column, fmt::join(p.existing_types, " or "), p.declared_type, where));
  }
  return lines;
}

void CheckPendingWidenings() {
  std::vector<SchemaHome> dbs{{config::DB(), query::kBackend},
                              {config::AdminDB(), query::kAdmin},
                              {config::LDB(), query::kLoginShards}};
  for (const auto& [n, db] : config::GDBGroup()) dbs.push_back({db, query::kGame});
  for (const std::string& line : PendingWideningLines(dbs)) log::Warn("{}", line);
}

}  // namespace plindor::server
