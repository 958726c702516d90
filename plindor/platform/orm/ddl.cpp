/*
 * Builds MySQL DDL text from a table's declaration: creating a table, modifying a column and
 * adding indexes. Creating and modifying share Constraints, and through it ColumnDefaultSql, so a
 * column's nullability and default read the same in both. Creating and index building share
 * KeyColumns for the column lists. Nothing is executed here; the callers get strings.
 */
#include "plindor/platform/orm/ddl.hpp"

#include "plindor/platform/orm/expr.hpp"

#include <cctype>

namespace plindor::orm {
namespace {

bool IsTextType(std::string_view sql_type) {
  std::string t;
  for (char c : sql_type) t += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // Substring matches cover whole families: "char" finds varchar(32), and "time" finds timestamp.
  for (const char* p : {"char", "text", "json", "enum", "set", "date", "time", "blob"})
    if (t.find(p) != std::string::npos) return true;
  return false;
}

std::string Quote(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    // Backslash escapes suit MySQL's default SQL mode: it's becomes 'it\'s'.
    if (c == '\'' || c == '\\') out += '\\';
    out += c;
  }
  return out + "'";
}

}  // namespace

// The column must have default_text, which is dereferenced unchecked. Text already in quotes is
// unwrapped and quoted anew, so "abc" in double quotes gives 'abc'. A bare 0 on an int column
// stays 0, and a bare abc on a varchar becomes 'abc'.
std::string ColumnDefaultSql(const ColumnMeta& c) {
  const std::string& d = *c.default_text;
  if (d.size() >= 2 && (d.front() == '\'' || d.front() == '"') && d.back() == d.front()) return Quote(d.substr(1, d.size() - 2));
  std::string upper;
  for (char ch : d) upper += static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  // These are prefix tests, so CURRENT_TIMESTAMP(3) with an ON UPDATE part passes whole and
  // unquoted. To get the word NULL as text, the declaration must quote it.
  bool expression = upper == "NULL" || upper.rfind("CURRENT_TIMESTAMP", 0) == 0 || upper.rfind("NOW(", 0) == 0;
  if (expression || !IsTextType(c.sql_type)) return d;
  return Quote(d);
}

namespace {

// Lengths run parallel to columns; a missing or zero entry indexes the whole column. Columns a and
// c with lengths 0 and 16 give (`a`,`c`(16)).
std::string KeyColumns(const TableMeta& meta, const std::vector<std::size_t>& columns,
                       const std::vector<std::size_t>& lengths = {}) {
  std::string out = "(";
  for (std::size_t i = 0; i < columns.size(); ++i) {
    out += (i ? "," : "") + QuoteIdent(meta.columns[columns[i]].name);
    if (i < lengths.size() && lengths[i] > 0) out += "(" + std::to_string(lengths[i]) + ")";
  }
  return out + ")";
}

// NOT NULL, AUTO_INCREMENT and DEFAULT as declared.
std::string Constraints(const ColumnMeta& c) {
  std::string out;
  if (c.not_null || c.primary_key) out += " NOT NULL";
  if (c.auto_increment) out += " AUTO_INCREMENT";
  if (c.default_text) out += " DEFAULT " + ColumnDefaultSql(c);
  return out;
}

}  // namespace

std::string CreateTableSql(const TableMeta& meta, std::string_view table) {
  std::string out = "CREATE TABLE IF NOT EXISTS " + QuoteIdent(table.empty() ? std::string_view(meta.table) : table) + " (\n";
  std::vector<std::string> lines;
  auto declare = [&](const ColumnMeta& c) {
    std::string line = "  " + QuoteIdent(c.name) + " " + c.sql_type + Constraints(c);
    if (!c.comment.empty()) line += " COMMENT " + Quote(c.comment);
    lines.push_back(std::move(line));
  };
  for (const ColumnMeta& c : meta.columns) declare(c);
  // Key column positions index meta.columns alone, so an extra column can't be part of a key here.
  for (const ColumnMeta& c : meta.extra_columns) declare(c);
  if (!meta.primary.empty()) lines.push_back("  PRIMARY KEY " + KeyColumns(meta, meta.primary));
  for (const IndexMeta& idx : meta.indexes)
    lines.push_back(std::string("  ") + (idx.unique ? "UNIQUE KEY " : "KEY ") + QuoteIdent(idx.name) + " " +
                    KeyColumns(meta, idx.columns, idx.lengths));
  for (std::size_t i = 0; i < lines.size(); ++i) out += lines[i] + (i + 1 < lines.size() ? ",\n" : "\n");
  return out + ") ENGINE=InnoDB DEFAULT CHARSET=utf8mb4";
}

std::string ModifyColumnSql(std::string_view table, const ColumnMeta& c, const KeptColumn& kept, bool online) {
  std::string out = "ALTER TABLE " + QuoteIdent(table) + " MODIFY " + QuoteIdent(c.name) + " " + c.sql_type;
  // MODIFY replaces the whole column definition, and an attribute left out is lost, hence the kept
  // character set, collation and comment. The first two belong to the type and must precede the
  // constraints.
  if (!kept.charset.empty()) out += " CHARACTER SET " + kept.charset;
  if (!kept.collation.empty()) out += " COLLATE " + kept.collation;
  out += Constraints(c) + " COMMENT " + Quote(kept.comment);
  // With these clauses MySQL refuses a change it can't make in place without locking, instead of
  // copying the table.
  return online ? out + ", ALGORITHM=INPLACE, LOCK=NONE" : out;
}

// The list must not be empty, because the closing clause starts with a comma.
std::string AddIndexesSql(const TableMeta& meta, std::string_view table, const std::vector<const IndexMeta*>& indexes) {
  std::string out = "ALTER TABLE " + QuoteIdent(table);
  for (std::size_t i = 0; i < indexes.size(); ++i)
    out += std::string(i ? ", " : " ") + (indexes[i]->unique ? "ADD UNIQUE INDEX " : "ADD INDEX ") +
           QuoteIdent(indexes[i]->name) + " " + KeyColumns(meta, indexes[i]->columns, indexes[i]->lengths);
  return out + ", ALGORITHM=INPLACE, LOCK=NONE";
}

}  // namespace plindor::orm
