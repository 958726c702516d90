/*
 * Brings MySQL databases up to the declared tables. For each target the server's
 * information_schema is read into a catalogue and compared with the declarations, which gives a
 * plan: a database or tables to create, varchar columns to widen, indexes to add, and differences
 * that are reported but left alone. Plans for all targets are made before the first statement that
 * changes anything, so a target that can't be read stops the run with the databases untouched. The
 * same comparison also tells, over an open handle, which widenings or indexes are still
 * outstanding. Types and defaults are brought to one spelling first, because a server reports them
 * differently from how they were declared.
 */
#include "plindor/schema/apply.hpp"

#include "plindor/platform/orm/ddl.hpp"
#include "plindor/platform/orm/orm.hpp"
#include "plindor/schema/hinted_indexes.hpp"
#include "plindor/schema/model/chapter_log.hpp"
#include "plindor/schema/model/chapter_log_table.hpp"
#include "plindor/schema/model/routing.hpp"
#include "plindor/schema/query/query.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <map>
#include <set>

namespace plindor::schema {

namespace {

// A declared table and the physical names it is created under.
struct Declared {
  // Has to be the declaration's own object and not a copy: FamilyLayout recognises a table by the
  // address of its metadata.
  const orm::TableMeta* meta;
  std::vector<std::string> names;
};

std::vector<Declared> DeclaredFor(unsigned homes) {
  std::vector<Declared> out;
  for (const query::TableInfo& t : query::Tables()) {
    // `homes` is a set of bits, and one bit in common is enough. A table that shares both the
    // login-shard bit and another gets the names numbered 1 to TblCnt and the plain name as well.
    if (!(t.homes & homes)) continue;
    const orm::TableMeta& meta = t.meta();
    Declared d{&meta, {}};
    if (t.homes & homes & query::kLoginShards)
      for (unsigned n = 1; n <= model::TblCnt; ++n) d.names.push_back(fmt::format("{}_{}", meta.table, n));
    // A sharded table may also have an unsharded copy elsewhere (the game schema's accounts).
    if (t.homes & homes & ~unsigned(query::kLoginShards)) d.names.push_back(meta.table);
    out.push_back(std::move(d));
  }
  return out;
}

std::string Lower(std::string_view s) {
  std::string out(s);
  // The cast to unsigned char is needed because tolower is undefined for negative values, which a
  // plain char above 127 can be.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// The DSN with no database selected, to create the database itself.
std::string ServerDsn(const std::string& dsn) {
  // Everything between the last slash and the question mark is the database name. A DSN ending in
  // "/game?a=1" comes out ending in "/?a=1", one ending in "/game" in "/".
  std::size_t slash = dsn.rfind('/');
  if (slash == std::string::npos) return dsn;
  std::size_t q = dsn.find('?', slash);
  return dsn.substr(0, slash + 1) + (q == std::string::npos ? "" : dsn.substr(q));
}

// A cell that is neither text nor an integer gives nullopt, and callers choose what that means
// with value_or.
std::optional<std::string> CellText(const orm::Cell& cell) {
  if (auto* s = std::get_if<std::string>(&cell)) return *s;
  if (auto* i = std::get_if<std::int64_t>(&cell)) return std::to_string(*i);
  if (auto* u = std::get_if<std::uint64_t>(&cell)) return std::to_string(*u);
  return std::nullopt;
}

struct ExistingColumn {
  std::string type;
  bool nullable = false;
  std::optional<std::string> default_text;
  orm::KeptColumn kept;          // charset and collation empty for a column without text
  std::uint64_t characters = 0;  // the longest text, in characters and in bytes
  std::uint64_t bytes = 0;
};
// `columns` and `lengths` run in parallel: entry i of both describes the same part of the key.
struct ExistingIndex {
  bool unique = false;
  std::vector<std::string> columns;  // lower case, in key order
  std::vector<std::size_t> lengths;  // the prefix of each, 0 for the whole value
};
struct ExistingTable {
  std::map<std::string, ExistingColumn> columns;  // by lower-case name
  std::map<std::string, ExistingIndex> indexes;   // by lower-case name
};
using Catalogue = std::map<std::string, ExistingTable>;

// Rows of (table, index, NON_UNIQUE, column, SUB_PART) in key order into the tables listed.
void AddIndexes(const orm::ResultSet& rows, Catalogue& out) {
  // Each row appends one key part, so the rows of an index have to arrive in key order. An index
  // on a and the first 10 characters of b comes as two rows and ends as columns {a, b}, lengths
  // {0, 10}.
  for (std::size_t r = 0; r < rows.rows(); ++r) {
    auto table = out.find(CellText(rows.at(r, 0)).value_or(""));
    if (table == out.end()) continue;
    ExistingIndex& i = table->second.indexes[Lower(CellText(rows.at(r, 1)).value_or(""))];
    // The server's flag is inverted: 0 means unique. A flag that can't be read counts as not
    // unique.
    i.unique = CellText(rows.at(r, 2)).value_or("1") == "0";
    i.columns.push_back(Lower(CellText(rows.at(r, 3)).value_or("")));
    // SUB_PART is NULL when the whole column is indexed, and the length then stays 0.
    std::size_t length = 0;
    if (auto sub = CellText(rows.at(r, 4))) std::from_chars(sub->data(), sub->data() + sub->size(), length);
    i.lengths.push_back(length);
  }
}

// Every base table of the handle's database with its columns and indexes: three reads in all.
Result<Catalogue> ReadCatalogue(const orm::DB& db) {
  Catalogue out;
  auto tables = db.Raw("SELECT TABLE_NAME FROM information_schema.TABLES WHERE TABLE_SCHEMA = DATABASE() "
                       "AND TABLE_TYPE = 'BASE TABLE'")
                    .Rows();
  if (!tables) return std::unexpected(tables.error());
  // Creates an empty entry under the name exactly as reported. The two reads below fill only
  // entries made here, which keeps views out; column and index names are lowered, table names are
  // not.
  for (std::size_t r = 0; r < tables->rows(); ++r)
    if (auto name = CellText(tables->at(r, 0))) out[*name];
  auto columns = db.Raw("SELECT TABLE_NAME, COLUMN_NAME, COLUMN_TYPE, IS_NULLABLE, COLUMN_DEFAULT, CHARACTER_SET_NAME, "
                        "COLLATION_NAME, COLUMN_COMMENT, CHARACTER_MAXIMUM_LENGTH, CHARACTER_OCTET_LENGTH "
                        "FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = DATABASE()")
                     .Rows();
  if (!columns) return std::unexpected(columns.error());
  for (std::size_t r = 0; r < columns->rows(); ++r) {
    auto table = out.find(CellText(columns->at(r, 0)).value_or(""));
    if (table == out.end()) continue;  // a view
    ExistingColumn& c = table->second.columns[Lower(CellText(columns->at(r, 1)).value_or(""))];
    c.type = CellText(columns->at(r, 2)).value_or("");
    c.nullable = CellText(columns->at(r, 3)).value_or("") == "YES";
    c.default_text = CellText(columns->at(r, 4));
    c.kept = {CellText(columns->at(r, 5)).value_or(""), CellText(columns->at(r, 6)).value_or(""),
              CellText(columns->at(r, 7)).value_or("")};
    // Both lengths are NULL for a column without text and stay 0 then, which Widens refuses.
    // Within this loop `out` is the field being filled and hides the catalogue.
    for (auto [cell, out] : {std::pair{8, &c.characters}, std::pair{9, &c.bytes}})
      if (auto n = CellText(columns->at(r, cell))) std::from_chars(n->data(), n->data() + n->size(), *out);
  }
  auto indexes = db.Raw("SELECT TABLE_NAME, INDEX_NAME, NON_UNIQUE, COLUMN_NAME, SUB_PART FROM information_schema.STATISTICS "
                        "WHERE TABLE_SCHEMA = DATABASE() ORDER BY TABLE_NAME, INDEX_NAME, SEQ_IN_INDEX")
                     .Rows();
  if (!indexes) return std::unexpected(indexes.error());
  AddIndexes(*indexes, out);
  return out;
}

std::string Described(const std::optional<std::string>& text) { return text ? *text : "none"; }

// A unique index on a and the first 10 characters of b reads "UNIQUE (a,b(10))". Needs one length
// for each column.
std::string KeyText(bool unique, const std::vector<std::string>& columns, const std::vector<std::size_t>& lengths) {
  std::string out = unique ? "UNIQUE (" : "(";
  for (std::size_t i = 0; i < columns.size(); ++i) {
    out += (i ? "," : "") + columns[i];
    if (lengths[i] > 0) out += "(" + std::to_string(lengths[i]) + ")";
  }
  return out + ")";
}

// The length of a "varchar(n)" type as the comparison spells it; none for any other type.
std::optional<std::uint64_t> VarcharLength(std::string_view normal) {
  // Expects the output of NormalColumnType, so case and stray spaces are already gone:
  // "varchar(64)" gives 64, while "varchar(64) binary" fails the test for the closing parenthesis
  // and gives none.
  constexpr std::string_view kPrefix = "varchar(";
  if (!normal.starts_with(kPrefix) || !normal.ends_with(")")) return std::nullopt;
  std::string_view digits = normal.substr(kPrefix.size(), normal.size() - kPrefix.size() - 1);
  std::uint64_t n = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
  // The digits must be consumed to the end, which refuses "varchar()" and anything that isn't a
  // plain number. The upper bound is MySQL's own and keeps the byte product in Widens small.
  if (ec != std::errc() || end != digits.data() + digits.size() || n > 65535) return std::nullopt;
  return n;
}

bool PlainName(std::string_view s) {
  // An empty text passes too, since all_of holds when there is nothing to test.
  return std::all_of(s.begin(), s.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; });
}

// A column apply widens: a varchar declared longer than the database has it, alike otherwise.
struct Widening {
  const orm::ColumnMeta* column;
  // The existing column's charset, collation and comment, handed on to the statement that modifies
  // it.
  orm::KeptColumn kept;
  bool in_place;  // the length prefix keeps its size, so the server changes only the table's definition
};

std::optional<Widening> Widens(const orm::ColumnMeta& c, const ExistingColumn& e) {
  auto declared = VarcharLength(NormalColumnType(c.sql_type)), existing = VarcharLength(NormalColumnType(e.type));
  // Besides two varchars with the declared one longer, this asks that the reported character count
  // agree with the type's length. The tests for zero also protect the division below.
  if (!declared || !existing || *declared <= *existing || e.characters != *existing || e.characters == 0 ||
      e.bytes == 0)
    return std::nullopt;
  if (!PlainName(e.kept.charset) || !PlainName(e.kept.collation)) return std::nullopt;
  // A varchar of at most 255 bytes has a one-byte length prefix, a longer one two.
  const std::uint64_t bytes = *declared * (e.bytes / e.characters);
  return Widening{&c, e.kept, (e.bytes <= 255) == (bytes <= 255)};
}

// How a declared index stands in an existing table: present, missing (to add), or its name taken
// by an index of other columns (`other`).
struct IndexState {
  // With both fields at their defaults the index is present.
  bool missing = false;
  const ExistingIndex* other = nullptr;
};

IndexState StateOf(const orm::TableMeta& meta, const orm::IndexMeta& idx, const ExistingTable& table) {
  // The declaration gives its columns as positions in meta.columns; they are turned into
  // lower-case names to compare with the catalogue.
  std::vector<std::string> want;
  for (std::size_t col : idx.columns) want.push_back(Lower(meta.columns[col].name));
  // Key order and prefix lengths count as well as the column names: (a,b) does not stand in for
  // (b,a), nor a prefix of b for the whole of it.
  auto same = [&](const ExistingIndex& e) { return e.unique == idx.unique && e.columns == want && e.lengths == idx.lengths; };
  // An index the game made under a name of its own (" expend_coin") serves the reads as well;
  // one that a statement names in a hint must carry its name.
  if (!IsHinted(meta.table, idx.name) &&
      std::any_of(table.indexes.begin(), table.indexes.end(), [&](const auto& e) { return same(e.second); }))
    return {};
  // Reached by a hinted index, or when no index has the same content. A hinted index whose equal
  // exists under another name is therefore still missing and is added beside it.
  auto it = table.indexes.find(Lower(idx.name));
  if (it == table.indexes.end()) return {.missing = true};
  if (!same(it->second)) return {.other = &it->second};
  return {};
}

// What differs between the declared columns and indexes and an existing table of that layout:
// the columns apply widens, the missing indexes, and the rest, which it leaves.
void Compare(const orm::TableMeta& meta, const std::string& name, const ExistingTable& table,
             std::vector<std::string>& problems, std::vector<Widening>& widen,
             std::vector<const orm::IndexMeta*>& missing) {
  // Each declared column ends in one of three ways: nothing to say, one widening, or one line
  // among the problems.
  auto column = [&](const orm::ColumnMeta& c) {
    auto it = table.columns.find(Lower(c.name));
    if (it == table.columns.end()) {
      problems.push_back(fmt::format("{}.{}: missing, declared {}", name, c.name, c.sql_type));
      return;
    }
    const ExistingColumn& e = it->second;
    std::vector<std::string> diffs;
    const bool same_type = NormalColumnType(c.sql_type) == NormalColumnType(e.type);
    if (!same_type) diffs.push_back(fmt::format("type {}, declared {}", e.type, c.sql_type));
    // A primary key column can't be NULL, whether or not the declaration says so.
    bool nullable = !(c.not_null || c.primary_key);
    if (nullable != e.nullable) diffs.push_back(e.nullable ? "NULL allowed, declared NOT NULL" : "NOT NULL, declared NULL allowed");
    // Stays empty when the declaration has no default, which SameDefault treats like a default of
    // NULL.
    std::optional<std::string> declared;
    if (c.default_text) declared = orm::ColumnDefaultSql(c);
    if (!SameDefault(declared, e.default_text, c.sql_type))
      diffs.push_back(fmt::format("default {}, declared {}", Described(e.default_text), Described(declared)));
    if (diffs.empty()) return;
    // Widening applies only when the type is the sole difference. If the default or nullability
    // differs too, the column is reported as a whole and left, as the statement would otherwise
    // settle just part of it.
    if (auto w = diffs.size() == 1 && !same_type ? Widens(c, e) : std::nullopt) {
      widen.push_back(std::move(*w));
      return;
    }
    std::string line = fmt::format("{}.{}: ", name, c.name);
    for (std::size_t i = 0; i < diffs.size(); ++i) line += (i ? "; " : "") + diffs[i];
    problems.push_back(std::move(line));
  };
  // The loops run over what is declared, so columns and indexes that exist only in the database go
  // unmentioned.
  for (const orm::ColumnMeta& c : meta.columns) column(c);
  for (const orm::ColumnMeta& c : meta.extra_columns) column(c);
  for (const orm::IndexMeta& idx : meta.indexes) {
    const IndexState state = StateOf(meta, idx, table);
    if (state.missing) missing.push_back(&idx);
    // An index whose name is taken is reported and never dropped or rebuilt.
    if (state.other) {
      std::vector<std::string> want;
      for (std::size_t col : idx.columns) want.push_back(Lower(meta.columns[col].name));
      const ExistingIndex& e = *state.other;
      problems.push_back(fmt::format("{}: index {} is {}, declared {}", name, idx.name,
                                     KeyText(e.unique, e.columns, e.lengths), KeyText(idx.unique, want, idx.lengths)));
    }
  }
}

struct Change {
  // Run directly when `instant` is empty, otherwise only after the server has turned that form
  // down.
  std::string sql;
  std::string said;  // the statement, or its first words for a CREATE TABLE
  // A copying ALTER is tried first as this, which the server takes only when it can change the
  // table's metadata alone (a widened varchar is, on most servers of today).
  std::string instant;
};

// The server's answers for an ALGORITHM it can't use here, or doesn't know.
bool NotInstant(const Error& e) {
  constexpr int kNotSupported = 1845, kNotSupportedReason = 1846, kSyntax = 1064;
  // Any other code is a genuine failure, at which Carry stops instead of trying the copying form.
  return e.code == kNotSupported || e.code == kNotSupportedReason || e.code == kSyntax;
}

struct Plan {
  // Borrowed from the list given to Apply, which has to outlive the plan.
  const Target* target = nullptr;
  std::string database;
  bool create_database = false;
  std::vector<Change> changes;
  std::vector<std::string> problems;
};

// The layout of a declared table's numbered tables: the per-chapter tables have the game's own,
// every other family its declared table's.
const orm::TableMeta& FamilyLayout(const orm::TableMeta& declared) {
  // The comparison is by address, so it holds for the declaration's own metadata object and not
  // for an equal copy.
  return &declared == &model::ChapterLog::Meta() ? model::ChapterLogTableMeta() : declared;
}

// Every table a declaration of `homes` names, and every existing member of its family, with the
// table as it exists (none when missing).
void EachDeclaredTable(const Catalogue& catalogue, unsigned homes,
                       const std::function<void(const orm::TableMeta&, const std::string&, const ExistingTable*)>& fn) {
  for (const Declared& d : DeclaredFor(homes)) {
    // The set merges declared names with those found, so a table that is both is visited once, in
    // name order. If numbers 1 to 10 were declared and the database also had a member numbered 12,
    // that one would be visited too.
    std::set<std::string> family(d.names.begin(), d.names.end());
    if (const model::Family* f = model::FamilyOf(d.meta->table))
      for (const auto& [name, table] : catalogue)
        if (model::IsMember(*f, name)) family.insert(name);
    for (const std::string& name : family) {
      auto existing = catalogue.find(name);
      // Null comes up only for declared names, as the others were taken from the catalogue. The
      // pointer is good as long as the catalogue is.
      fn(*d.meta, name, existing == catalogue.end() ? nullptr : &existing->second);
    }
  }
}

// The tool's one connection waits as long as its statements take: an ALTER that copies a large
// table, or waits for the reads before it to end, is run by an operator who watches it, not by a
// request that others wait behind.
orm::PoolOptions ToolPool() {
  orm::PoolOptions one;
  one.max_open = 1;
  one.read_timeout = std::chrono::seconds(0);       // the connector's: none
  one.lock_wait_timeout = std::chrono::seconds(0);  // the server's own
  return one;
}

// Only reads from the server; the statements it collects are run by Carry, or merely printed in a
// dry run.
Result<Plan> PlanFor(const Target& t) {
  Plan plan;
  plan.target = &t;
  auto dsn = orm::ParseDsn(t.dsn);
  if (!dsn) return Fail(fmt::format("{}: {}", t.key, dsn.error().message));
  if (dsn->database.empty()) return Fail(fmt::format("{}: the DSN names no database", t.key));
  plan.database = dsn->database;
  const orm::PoolOptions one = ToolPool();
  // Connects without selecting a database, since a connection that names one the server doesn't
  // have is refused.
  auto server = orm::Open(ServerDsn(t.dsn), one);
  if (!server) return Fail(fmt::format("{} ({}): {}", t.key, orm::MaskDsn(t.dsn), server.error().message));
  std::int64_t present = 0;
  if (auto r = orm::DB(*server)
                   .Raw("SELECT COUNT(*) FROM information_schema.SCHEMATA WHERE SCHEMA_NAME = ?", dsn->database)
                   .Scan(present);
      !r)
    return Fail(fmt::format("{}: {}", t.key, r.error().message));

  // Stays empty for a database yet to be created, so each declared name below turns into a CREATE
  // TABLE.
  Catalogue catalogue;
  if (present == 0) {
    plan.create_database = true;
  } else {
    auto handle = orm::Open(t.dsn, one);
    if (!handle) return Fail(fmt::format("{} ({}): {}", t.key, orm::MaskDsn(t.dsn), handle.error().message));
    auto read = ReadCatalogue(orm::DB(*handle));
    if (!read) return Fail(fmt::format("{}: {}", t.key, read.error().message));
    catalogue = std::move(*read);
  }
  EachDeclaredTable(catalogue, t.homes, [&](const orm::TableMeta& declared, const std::string& name,
                                             const ExistingTable* existing) {
    if (!existing) {
      plan.changes.push_back({orm::CreateTableSql(declared, name), "CREATE TABLE " + orm::QuoteIdent(name)});
      return;
    }
    // The table under its declared name is held to the declaration itself; other members of the
    // family are held to the family's layout.
    const orm::TableMeta& layout = name == declared.table ? declared : FamilyLayout(declared);
    std::vector<Widening> widen;
    std::vector<const orm::IndexMeta*> missing;
    Compare(layout, name, *existing, plan.problems, widen, missing);
    // Before the indexes, which may name the longer column.
    for (const Widening& w : widen) {
      std::string sql = orm::ModifyColumnSql(name, *w.column, w.kept, w.in_place);
      if (w.in_place) {
        // Nothing to try first here, so `instant` stays empty.
        plan.changes.push_back({sql, sql});
        continue;
      }
      // In order: the copying statement, the line shown to the operator with its cost, and the
      // form tried first.
      plan.changes.push_back({sql,
                              sql + " (its length prefix grows to two bytes: instant where the server takes "
                                    "ALGORITHM=INSTANT, else it copies the table and writes wait until it ends)",
                              sql + ", ALGORITHM=INSTANT"});
    }
    if (!missing.empty()) {
      // One statement adds all the missing indexes of the table.
      std::string sql = orm::AddIndexesSql(layout, name, missing);
      plan.changes.push_back({sql, sql});
    }
  });
  return plan;
}

// Runs the plan in its order and stops at the first failure. MySQL commits each of these
// statements as it goes, so what ran before stays; a new run plans afresh from what is then there.
Result<void> Carry(const Plan& plan, const std::function<void(const std::string&)>& say) {
  const Target& t = *plan.target;
  const orm::PoolOptions one = ToolPool();
  // Comes first because the connection below selects this database. IF NOT EXISTS covers one
  // created since the plan was made.
  if (plan.create_database) {
    auto server = orm::Open(ServerDsn(t.dsn), one);
    if (!server) return Fail(fmt::format("{} ({}): {}", t.key, orm::MaskDsn(t.dsn), server.error().message));
    std::string sql = "CREATE DATABASE IF NOT EXISTS " + orm::QuoteIdent(plan.database) + " CHARACTER SET utf8mb4";
    say(fmt::format("{}: {}", t.key, sql));
    if (auto r = orm::DB(*server).Exec(sql); !r) return Fail(fmt::format("{}: {}", t.key, r.error().message));
  }
  auto handle = orm::Open(t.dsn, one);
  if (!handle) return Fail(fmt::format("{} ({}): {}", t.key, orm::MaskDsn(t.dsn), handle.error().message));
  orm::DB db(*handle);
  for (const Change& c : plan.changes) {
    // Said before the statement runs, so the operator can see what a long wait is for.
    say(fmt::format("{} {}: {}", t.key, plan.database, c.said));
    if (!c.instant.empty()) {
      auto instant = db.Exec(c.instant);
      if (instant) {
        say(fmt::format("{} {}: done instantly (ALGORITHM=INSTANT): no copy, writes did not wait", t.key, plan.database));
        continue;
      }
      // Only a refusal of the algorithm leads on to the copying statement below.
      if (!NotInstant(instant.error())) return Fail(fmt::format("{}: {}: {}", t.key, c.said, instant.error().message));
      say(fmt::format("{} {}: not instant on this server ({}): copying the table, writes wait until it ends", t.key,
                      plan.database, instant.error().message));
    }
    if (auto r = db.Exec(c.sql); !r) return Fail(fmt::format("{}: {}: {}", t.key, c.said, r.error().message));
  }
  return {};
}

// Matches by prefix on the normalised type, so "int unsigned" and "decimal(10,2)" both count.
bool NumericType(std::string_view normal) {
  for (const char* p : {"tinyint", "smallint", "mediumint", "int", "bigint", "decimal", "float", "double"})
    if (normal.starts_with(p)) return true;
  return false;
}

// A default as one canonical text: nullopt for none or NULL, "=…" for a literal, "()…" for an
// expression.
std::optional<std::string> CanonicalDefault(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  std::string_view d = *text;
  // A bare NULL means no default. The quoted text 'null' still has its quotes here, so it goes on
  // as a literal.
  if (Lower(d) == "null") return std::nullopt;
  // The quotes come off and escapes are undone, so 'it''s' becomes "=it's". The "=" in front keeps
  // a literal 'now()' apart from a call of now().
  if (d.size() >= 2 && d.front() == '\'' && d.back() == '\'') {
    std::string out = "=";
    d = d.substr(1, d.size() - 2);
    for (std::size_t i = 0; i < d.size(); ++i) {
      // Skips the first character of a doubled quote or of a backslash pair and keeps the second.
      if ((d[i] == '\'' || d[i] == '\\') && i + 1 < d.size()) ++i;
      out += d[i];
    }
    return out;
  }
  std::string lower = Lower(d);
  // Three spellings of the same call become one text. With a precision, as in
  // current_timestamp(6), the text is kept in lower case, so a different precision still shows.
  if (lower == "current_timestamp()" || lower == "now()" || lower == "current_timestamp") return "()current_timestamp";
  if (lower.starts_with("current_timestamp") || lower.starts_with("now(")) return "()" + lower;
  // A bare 0 gives "=0", the same as a quoted '0', since servers differ in whether they report the
  // quotes.
  return "=" + std::string(d);
}

}  // namespace

std::vector<std::string> SchemaFor(unsigned homes) {
  std::vector<std::string> out;
  for (const Declared& d : DeclaredFor(homes))
    for (const std::string& name : d.names) out.push_back(orm::CreateTableSql(*d.meta, name));
  return out;
}

std::vector<Target> Targets(const config::EnvLookup& env) {
  std::vector<Target> targets;
  // Gives whether the variable is set. A DSN that can't be parsed is kept as a target of its own,
  // and PlanFor then reports it under its key.
  auto add = [&](const std::string& key, unsigned homes) {
    std::string dsn = env(key);
    if (dsn.empty()) return false;
    auto parsed = orm::ParseDsn(dsn);
    for (Target& t : targets) {
      auto other = orm::ParseDsn(t.dsn);
      if (parsed && other && parsed->host == other->host && parsed->port == other->port &&
          parsed->unix_socket == other->unix_socket && parsed->database == other->database) {
        // Two variables that name the same server and database become one target with the homes of
        // both, under the key added first. The database is then compared once, against the tables
        // of both homes.
        t.homes |= homes;
        return true;
      }
    }
    targets.push_back(Target{key, dsn, homes, {}});
    return true;
  };
  add("MYSQL_DSN", query::kBackend);
  add("ADMIN_MYSQL_DSN", query::kAdmin);
  add("MYSQL_LOGIN_DSN", query::kLoginShards);
  add("MYSQL_MORVA_DSN", query::kGame);
  (void)config::ScanServerNumbers([&](int n) -> Result<bool> { return add(fmt::format("MYSQL_MORVA{}_DSN", n), query::kGame); });
  // Comes after the merging, because a target's homes can grow until the last variable has been
  // looked at.
  for (Target& t : targets) t.ddl = SchemaFor(t.homes);
  return targets;
}

Result<void> Apply(const std::vector<Target>& targets, const std::function<void(const std::string&)>& say,
                   ApplyOptions options) {
  std::vector<Plan> plans;
  std::size_t problems = 0;
  // Nothing is changed in this loop. A failure here returns before the first database has been
  // touched.
  for (const Target& t : targets) {
    auto plan = PlanFor(t);
    if (!plan) return std::unexpected(plan.error());
    problems += plan->problems.size();
    plans.push_back(std::move(*plan));
  }
  // Differences are told ahead of the changes, so they are on record even if a later statement
  // fails.
  for (const Plan& p : plans)
    for (const std::string& line : p.problems) say(fmt::format("{} {}: {}", p.target->key, p.database, line));
  for (const Plan& p : plans) {
    std::size_t n = p.changes.size() + (p.create_database ? 1 : 0);
    if (options.dry_run) {
      if (p.create_database) say(fmt::format("{}: CREATE DATABASE {}", p.target->key, orm::QuoteIdent(p.database)));
      for (const Change& c : p.changes) say(fmt::format("{} {}: {}", p.target->key, p.database, c.said));
      say(fmt::format("{}: database {}: {} change(s) to make (dry run, nothing changed)", p.target->key, p.database, n));
      continue;
    }
    // A failure ends the run: targets before this one are done, those after it are not started.
    if (auto r = Carry(p, say); !r) return r;
    // "Up to date" needs both no changes and no differences. With differences alone the line says
    // 0 change(s) made.
    say(n == 0 && p.problems.empty() ? fmt::format("{}: database {} is up to date", p.target->key, p.database)
                                      : fmt::format("{}: database {}: {} change(s) made", p.target->key, p.database, n));
  }
  // Differences left in place make the result an error even when all the planned changes went
  // through.
  if (problems > 0)
    return Fail(fmt::format("{} difference(s) from the declarations left as they are{}", problems,
                            options.dry_run ? "; nothing changed (dry run)" : "; the other changes were made"));
  return {};
}

// Runs the comparison Apply uses, so the columns listed are those that Apply would widen. Problems
// and missing indexes are collected only because Compare asks for them, and are dropped.
Result<std::vector<PendingWidening>> PendingWidenings(const orm::DB& db, unsigned homes) {
  auto catalogue = ReadCatalogue(db);
  if (!catalogue) return std::unexpected(catalogue.error());
  std::vector<PendingWidening> out;
  EachDeclaredTable(*catalogue, homes, [&](const orm::TableMeta& declared, const std::string& name,
                                           const ExistingTable* existing) {
    // A missing table has nothing to widen, as it would be created with the declared types.
    if (!existing) return;
    const orm::TableMeta& layout = name == declared.table ? declared : FamilyLayout(declared);
    std::vector<std::string> problems;
    std::vector<Widening> widen;
    std::vector<const orm::IndexMeta*> missing;
    Compare(layout, name, *existing, problems, widen, missing);
    // The look-up of the existing type can't fail: Compare records a widening only for a column it
    // found in this table.
    for (const Widening& w : widen)
      out.push_back({declared.table, name, w.column->name, existing->columns.at(Lower(w.column->name)).type,
                     w.column->sql_type});
  });
  return out;
}

Result<std::vector<std::string>> MissingIndexes(const orm::DB& db, const orm::TableMeta& layout, const std::string& table,
                                                const std::vector<std::string>& indexes) {
  auto rows = db.Raw("SELECT TABLE_NAME, INDEX_NAME, NON_UNIQUE, COLUMN_NAME, SUB_PART FROM information_schema.STATISTICS "
                     "WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = ? ORDER BY INDEX_NAME, SEQ_IN_INDEX",
                     table)
                  .Rows();
  if (!rows) return std::unexpected(rows.error());
  Catalogue one;
  // The entry has to exist beforehand, as AddIndexes skips rows of tables it doesn't find. With no
  // rows at all it stays empty, and each index asked for is then missing.
  one[table];
  AddIndexes(*rows, one);
  std::vector<std::string> missing;
  for (const std::string& name : indexes) {
    auto idx = std::find_if(layout.indexes.begin(), layout.indexes.end(), [&](const orm::IndexMeta& i) { return i.name == name; });
    // A name the layout doesn't declare counts as missing too.
    if (idx == layout.indexes.end() || StateOf(layout, *idx, one[table]).missing) missing.push_back(name);
  }
  return missing;
}

std::string NormalColumnType(std::string_view sql_type) {
  // Lower case, single spaces, none around parentheses and commas.
  std::string t;
  // Spaces are written at once and taken back when the next character shows they weren't needed:
  // "DECIMAL( 10 , 2 )" becomes "decimal(10,2)".
  for (char c : Lower(sql_type)) {
    if (std::isspace(static_cast<unsigned char>(c))) {
      if (!t.empty() && t.back() != ' ') t += ' ';
    } else if (c == '(' || c == ')' || c == ',') {
      if (!t.empty() && t.back() == ' ') t.pop_back();
      t += c;
    } else {
      // A space after a closing parenthesis is kept, as in "int(11) unsigned". Looking two
      // characters back is within bounds because a space is never put first.
      if (!t.empty() && t.back() == ' ' && (t[t.size() - 2] == '(' || t[t.size() - 2] == ',')) t.pop_back();
      t += c;
    }
  }
  while (!t.empty() && t.back() == ' ') t.pop_back();
  // Splits the leading letters from the remainder: "int(11) unsigned" gives "int" and "(11)
  // unsigned".
  std::size_t end = 0;
  while (end < t.size() && std::isalpha(static_cast<unsigned char>(t[end]))) ++end;
  std::string base = t.substr(0, end), rest = t.substr(end);
  if (base == "integer") base = "int";
  if (base == "bool" || base == "boolean") base = "tinyint";
  if (base == "numeric") base = "decimal";
  if (base == "real") base = "double";
  if (base == "json") base = "longtext";  // the server's alias
  if (base == "double" && rest.starts_with(" precision")) rest = rest.substr(10);
  bool integer = base == "tinyint" || base == "smallint" || base == "mediumint" || base == "int" || base == "bigint";
  // Takes a leading parenthesis off `rest` and returns what stood inside, so a call changes `rest`
  // even if its result is ignored.
  auto width = [&]() -> std::string {
    if (!rest.starts_with("(")) return {};
    std::size_t close = rest.find(')');
    if (close == std::string::npos) return {};
    std::string w = rest.substr(1, close - 1);
    rest = rest.substr(close + 1);
    return w;
  };
  // "int(11) unsigned" thus ends as "int unsigned", and "tinyint(1)" as "tinyint", the same as
  // "bool".
  if (integer) {
    (void)width();  // display width only
  } else if (base == "decimal") {
    std::string w = width();
    // The server's own defaults are filled in: "decimal" becomes "decimal(10,0)" and "decimal(8)"
    // becomes "decimal(8,0)".
    if (w.empty()) w = "10,0";
    if (w.find(',') == std::string::npos) w += ",0";
    base += "(" + w + ")";
  } else if (base == "datetime" || base == "timestamp" || base == "time") {
    std::string w = width();
    // A precision of 0 is the default and is dropped, so "datetime(0)" equals "datetime" while
    // "datetime(6)" keeps its precision.
    if (!w.empty() && w != "0") base += "(" + w + ")";
  }
  return base + rest;
}

bool SameDefault(const std::optional<std::string>& declared, const std::optional<std::string>& reported,
                 std::string_view sql_type) {
  auto a = CanonicalDefault(declared), b = CanonicalDefault(reported);
  if (a == b) return true;
  // Numbers get a second chance by value, but only as literals on a numeric column. On a varchar,
  // '0' and '0.00' remain different.
  if (!a || !b || !a->starts_with("=") || !b->starts_with("=") || !NumericType(NormalColumnType(sql_type))) return false;
  // 0 and 0.00 on a decimal column.
  char* end_a = nullptr;
  char* end_b = nullptr;
  // Parsing starts after the "=" that CanonicalDefault put in front.
  double x = std::strtod(a->c_str() + 1, &end_a), y = std::strtod(b->c_str() + 1, &end_b);
  // Both texts must be numbers to their last character. The size tests rule out an empty literal,
  // which strtod would turn into 0 and so make equal to a real 0.
  return *end_a == '\0' && *end_b == '\0' && a->size() > 1 && b->size() > 1 && x == y;
}

}  // namespace plindor::schema
