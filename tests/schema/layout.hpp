// Tables as the server lays them out, in the form the layout tests write their expectations in:
// one line per column, "name type[ NOT NULL][ DEFAULT value]", the type spelled as the schema
// tool compares types (display widths dropped), a text default without its quotes; and the
// index names. A test helper over a live database.
#pragma once

#include "plindor/platform/orm/db.hpp"
#include "plindor/platform/orm/ddl.hpp"
#include "plindor/platform/orm/scan.hpp"
#include "plindor/schema/apply.hpp"
#include "plindor/schema/query/query.hpp"
#include "tests/support/services.hpp"

#include <boost/describe/class.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <span>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace testsupport {

struct Layout {
  std::vector<std::string> columns;
  std::set<std::string> indexes;  // PRIMARY left out
  bool operator==(const Layout&) const = default;
};

namespace layout_detail {

struct ColumnRow {
  std::string name, type, nullable, default_value;  // "NULL": none
};
BOOST_DESCRIBE_STRUCT(ColumnRow, (), (name, type, nullable, default_value))

inline std::string Line(const std::string& name, const std::string& type, bool not_null, std::optional<std::string> d) {
  std::string line = name + " " + plindor::schema::NormalColumnType(type);
  if (not_null) line += " NOT NULL";
  if (d && *d != "NULL") {
    if (d->size() >= 2 && d->front() == '\'' && d->back() == '\'') d = d->substr(1, d->size() - 2);
    line += " DEFAULT " + *d;
  }
  return line;
}

}  // namespace layout_detail

inline Layout ServerLayout(const plindor::orm::DB& db, const std::string& table) {
  Layout out;
  std::vector<layout_detail::ColumnRow> columns;
  (void)db.Raw("SELECT COLUMN_NAME AS name, COLUMN_TYPE AS type, IS_NULLABLE AS nullable, IFNULL(COLUMN_DEFAULT, 'NULL') AS default_value "
               "FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = ? ORDER BY ORDINAL_POSITION",
               table)
      .Scan(columns);
  for (const layout_detail::ColumnRow& c : columns) out.columns.push_back(layout_detail::Line(c.name, c.type, c.nullable == "NO", c.default_value));
  std::vector<std::string> names;
  (void)db.Raw("SELECT DISTINCT INDEX_NAME AS `value` FROM information_schema.STATISTICS WHERE TABLE_SCHEMA = DATABASE() "
               "AND TABLE_NAME = ? AND INDEX_NAME <> 'PRIMARY'",
               table)
      .Scan(names);
  out.indexes.insert(names.begin(), names.end());
  return out;
}

// An expected layout with each column line's type spelled as the server's lines are.
inline Layout Expected(const std::vector<std::string>& columns, const std::vector<std::string>& indexes) {
  Layout out;
  for (const std::string& line : columns) {
    const std::size_t name_end = line.find(' ');
    std::size_t type_end = std::min(line.find(" NOT NULL"), line.find(" DEFAULT "));
    if (type_end == std::string::npos) type_end = line.size();
    std::optional<std::string> d;
    if (std::size_t at = line.find(" DEFAULT "); at != std::string::npos) d = line.substr(at + 9);
    out.columns.push_back(layout_detail::Line(line.substr(0, name_end), line.substr(name_end + 1, type_end - name_end - 1),
                               line.find(" NOT NULL") != std::string::npos, d));
  }
  out.indexes.insert(indexes.begin(), indexes.end());
  return out;
}

// A table as its owners lay it out, written as data.
struct TableLayout {
  const char* table;
  std::vector<std::string> columns;
  std::vector<std::string> indexes;
};

// Creates `meta` under the name want.table in the handle's database and expects the server to
// lay it out as `want`, column by column.
inline void ExpectLaidOut(const plindor::orm::DB& db, const plindor::orm::TableMeta& meta, const TableLayout& want) {
  SCOPED_TRACE(want.table);
  auto created = db.Exec(plindor::orm::CreateTableSql(meta, want.table));
  ASSERT_TRUE(created) << created.error().message;
  const Layout got = ServerLayout(db, want.table);
  const Layout expected = Expected(want.columns, want.indexes);
  EXPECT_EQ(got.columns, expected.columns);
  EXPECT_EQ(got.indexes, expected.indexes);
}

// Each of `tables`, in a database of its own, created from the declared table of its name, or
// from the layout `special` gives for it, and laid out as written.
inline void ExpectTablesLaidOut(
    std::span<const TableLayout> tables,
    const std::function<const plindor::orm::TableMeta*(std::string_view table)>& special = {}) {
  TempDatabase temp("layout");
  auto h = plindor::orm::Open(temp.dsn());
  ASSERT_TRUE(h) << h.error().message;
  const plindor::orm::DB db(*h);
  for (const TableLayout& want : tables) {
    const plindor::orm::TableMeta* meta = special ? special(want.table) : nullptr;
    for (const plindor::query::TableInfo& t : plindor::query::Tables())
      if (!meta && t.meta().table == want.table) meta = &t.meta();
    ASSERT_NE(meta, nullptr) << want.table;
    ExpectLaidOut(db, *meta, want);
  }
}

}  // namespace testsupport
