/*
 * Builds the description of a table from its declared fields and their tags, and answers column
 * lookups on it. Describe lets the callbacks add columns through a TableBuilder, where ApplyTag
 * reads each tag, and then Finish derives what needs the full column list: types, keys, name maps
 * and indexes. Columns refer to each other by position in their vector, so the order of
 * declaration must not change once positions are handed out. The lookups by name depend on the
 * maps that Finish fills.
 */
#include "plindor/platform/orm/meta.hpp"

#include "plindor/platform/orm/sql_log.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace plindor::orm {
namespace {

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

// Strips one matching pair of quotes and leaves what is inside untouched. The size check keeps a
// lone quote character from counting as both ends.
std::string Unquote(std::string_view s) {
  if (s.size() >= 2 && (s.front() == '\'' || s.front() == '"') && s.back() == s.front())
    return std::string(s.substr(1, s.size() - 2));
  return std::string(s);
}

// Reads an index option such as "idx_owner,priority:2,unique": the first part is the name, the
// rest are settings in any order. It records one entry per column; Finish later joins entries of
// the same name into one index.
void AddIndex(TableMeta& table, const ColumnMeta& column, std::string_view value, bool unique) {
  std::string name;
  int priority = 10;
  std::size_t length = 0;
  std::size_t start = 0;
  bool first = true;
  // An empty value still makes one pass, which leaves the name empty and so selects the generated
  // one below. The same happens for ",unique", which then also sets the flag.
  while (start <= value.size()) {
    std::size_t comma = value.find(',', start);
    std::string_view part = Trim(value.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
    if (first) {
      name = std::string(part);
      first = false;
    } else if (auto colon = part.find(':'); colon != std::string_view::npos) {
      std::string key = Lower(Trim(part.substr(0, colon)));
      std::string_view v = Trim(part.substr(colon + 1));
      // Text that is not a number leaves the preset value, here 10, in place.
      if (key == "priority") std::from_chars(v.data(), v.data() + v.size(), priority);
      if (key == "length") std::from_chars(v.data(), v.data() + v.size(), length);
    } else if (Lower(part) == "unique") {
      unique = true;
    }
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  if (name.empty()) name = "idx_" + table.table + "_" + column.name;
  table.index_entries.push_back({name, unique, priority, column.position, length});
}

// The type for a column whose tag names none; an explicit type in the tag is kept by Finish.
const char* DefaultSqlType(FieldKind k) {
  switch (k) {
    case FieldKind::Bool:
      return "tinyint(1)";
    case FieldKind::I8:
    case FieldKind::U8:
      return "tinyint";
    case FieldKind::I16:
    case FieldKind::U16:
      return "smallint";
    case FieldKind::I32:
    case FieldKind::U32:
      return "int";
    case FieldKind::I64:
    case FieldKind::U64:
      return "bigint";
    case FieldKind::F32:
      return "float";
    case FieldKind::F64:
      return "double";
    case FieldKind::String:
      return "longtext";
    case FieldKind::Time:
    case FieldKind::DeletedAt:
      return "datetime(3)";
  }
  return "longtext";
}

bool IsIntegerKind(FieldKind k) {
  switch (k) {
    case FieldKind::I8:
    case FieldKind::I16:
    case FieldKind::I32:
    case FieldKind::I64:
    case FieldKind::U8:
    case FieldKind::U16:
    case FieldKind::U32:
    case FieldKind::U64:
      return true;
    default:
      return false;
  }
}

// A literal default as a value of the field's kind; nullopt for expressions (CURRENT_TIMESTAMP).
std::optional<Value> ParseDefault(FieldKind kind, std::string_view text) {
  std::string v = Unquote(Trim(text));
  if (Lower(v) == "null") return std::nullopt;
  if (IsIntegerKind(kind)) {
    std::int64_t i = 0;
    auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), i);
    // The whole text must be a number; a partial match, as in "1 + 1", is treated as an expression
    // and gives no value.
    if (ec != std::errc() || p != v.data() + v.size()) return std::nullopt;
    return Value(i);
  }
  switch (kind) {
    case FieldKind::Bool:
      if (v == "1" || Lower(v) == "true") return Value(true);
      if (v == "0" || Lower(v) == "false") return Value(false);
      return std::nullopt;
    case FieldKind::F32:
    case FieldKind::F64: {
      double d = 0;
      auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), d);
      if (ec != std::errc() || p != v.data() + v.size()) return std::nullopt;
      return Value(d);
    }
    case FieldKind::String:
      return Value(v);
    // Time kinds end here, so their defaults live on in default_text alone.
    default:
      return std::nullopt;
  }
}

}  // namespace

// Puts an underscore where a word starts: after a lower-case letter or digit, or at the last
// capital of a run when a lower-case letter follows. "UserID" becomes "user_id", "HTTPServer"
// becomes "http_server" and "Sha256Sum" becomes "sha256_sum".
std::string SnakeCase(std::string_view field) {
  std::string out;
  for (std::size_t i = 0; i < field.size(); ++i) {
    char c = field[i];
    bool upper = std::isupper(static_cast<unsigned char>(c));
    if (upper && i > 0) {
      bool prev_lower = std::islower(static_cast<unsigned char>(field[i - 1])) || std::isdigit(static_cast<unsigned char>(field[i - 1]));
      bool next_lower = i + 1 < field.size() && std::islower(static_cast<unsigned char>(field[i + 1]));
      bool prev_upper = std::isupper(static_cast<unsigned char>(field[i - 1]));
      if (prev_lower || (prev_upper && next_lower)) out += '_';
    }
    out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return out;
}

// Reads options separated by ';', each a key with an optional value after its first ':'. Later
// colons stay in the value, which lets "index:idx_owner,priority:2" reach AddIndex whole. Keys
// match in any case and unknown ones are ignored. The caller must set field and position
// beforehand, since index entries copy the position.
void ApplyTag(TableMeta& table, ColumnMeta& column, std::string_view tag) {
  std::size_t start = 0;
  while (start <= tag.size()) {
    std::size_t semi = tag.find(';', start);
    std::string_view part = Trim(tag.substr(start, semi == std::string_view::npos ? std::string_view::npos : semi - start));
    // One past the end stops the loop after the last option, as the condition still admits start
    // equal to the size.
    start = semi == std::string_view::npos ? tag.size() + 1 : semi + 1;
    if (part.empty()) continue;
    std::size_t colon = part.find(':');
    std::string key = Lower(Trim(part.substr(0, colon)));
    std::string_view value = colon == std::string_view::npos ? std::string_view() : Trim(part.substr(colon + 1));
    if (key == "column") column.name = std::string(value);
    else if (key == "type") column.sql_type = std::string(value);
    else if (key == "primarykey" || key == "primary_key") column.primary_key = true;
    else if (key == "autoincrement") column.auto_increment = value.empty() || Lower(value) == "true";
    else if (key == "not null") column.not_null = true;
    else if (key == "index") AddIndex(table, column, value, false);
    else if (key == "uniqueindex") AddIndex(table, column, value, true);
    else if (key == "default") column.default_text = std::string(value);
    else if (key == "comment") column.comment = std::string(value);
    else if (key == "json") column.json_hidden = value == "-";
    else if (key == "descriptor") column.no_descriptor = value == "-";
  }
  // Comes after the loop so that a column option anywhere in the tag wins over the derived name.
  if (column.name.empty()) column.name = SnakeCase(column.field);
}

namespace detail {

void TableBuilder::AddField(std::string_view field, FieldKind kind, void* (*address)(void*), std::string_view tag) {
  ColumnMeta c;
  c.field = std::string(field);
  c.kind = kind;
  c.address = address;
  // The size before the push is the index this column will get.
  c.position = meta.columns.size();
  ApplyTag(meta, c, tag);
  meta.columns.push_back(std::move(c));
}

// Extra columns number their positions in their own vector and get no address. Finish leaves them
// out of the name maps, so FindDescriptor sees them while Find and ScanTarget do not.
void TableBuilder::AddExtra(std::string_view name, FieldKind kind, std::string_view tag) {
  ColumnMeta c;
  c.field = std::string(name);
  c.kind = kind;
  c.position = meta.extra_columns.size();
  TableMeta keys;  // keys of descriptor-only columns are not declared
  ApplyTag(keys, c, tag);
  meta.extra_columns.push_back(std::move(c));
}

TableMeta Describe(std::string_view table, void (*fields)(TableBuilder&), void (*extra)(TableBuilder&)) {
  TableBuilder b;
  // Set before the callbacks run, because AddIndex builds generated index names from it.
  b.meta.table = std::string(table);
  fields(b);
  extra(b);
  Finish(b.meta);
  // A member of a local is not moved implicitly, so without std::move the whole description would
  // be copied.
  return std::move(b.meta);
}

}  // namespace detail

// Must run once, after the last column is added: a second run would append the primary positions
// and the index columns again.
void Finish(TableMeta& table) {
  for (ColumnMeta& c : table.columns) {
    c.table = table.table;
    if (c.sql_type.empty()) c.sql_type = DefaultSqlType(c.kind);
    if (c.primary_key) table.primary.push_back(c.position);
    if (c.auto_increment) table.auto_increment = c.position;
    if (c.kind == FieldKind::DeletedAt) table.deleted_at = c.position;
    // Automatic times need both a fitting kind and the exact field name; a string field called
    // CreatedAt gets none.
    bool stampable = c.kind == FieldKind::Time || c.kind == FieldKind::I32 || c.kind == FieldKind::I64;
    c.auto_create_time = stampable && c.field == "CreatedAt";
    c.auto_update_time = stampable && c.field == "UpdatedAt";
    c.secret = IsSecretColumn(c.name);
    if (c.default_text) c.default_value = ParseDefault(c.kind, *c.default_text);
    table.by_name.emplace(c.name, c.position);
    table.by_snake.emplace(SnakeCase(c.field), c.position);
  }
  for (ColumnMeta& c : table.extra_columns) {
    c.table = table.table;
    if (c.sql_type.empty()) c.sql_type = DefaultSqlType(c.kind);
    c.secret = IsSecretColumn(c.name);
  }
  // Picks the column to order by: the sole primary key, else "id" for a composite key that has an
  // id column in the table, else the first key column. Without a primary key it is the first
  // column, and a table without columns leaves it unset.
  if (table.primary.size() == 1) {
    table.order_key = table.primary[0];
  } else if (!table.primary.empty()) {
    auto id = table.by_name.find("id");
    table.order_key = id != table.by_name.end() ? id->second : table.primary[0];
  } else if (!table.columns.empty()) {
    table.order_key = 0;
  }
  // The stable sort keeps declaration order among equal priorities. If column a has the default 10
  // and column b has priority:1 in the same index, the index covers b, then a.
  std::stable_sort(table.index_entries.begin(), table.index_entries.end(),
                   [](const auto& a, const auto& b) { return a.priority < b.priority; });
  for (const auto& e : table.index_entries) {
    auto it = std::find_if(table.indexes.begin(), table.indexes.end(), [&](const IndexMeta& i) { return i.name == e.index; });
    // An index is created only when an entry is about to join it, so each has a first column for
    // the sort below to read.
    if (it == table.indexes.end()) it = table.indexes.insert(table.indexes.end(), IndexMeta{e.index, false, {}});
    // One unique entry is enough to make the whole index unique.
    it->unique = it->unique || e.unique;
    it->columns.push_back(e.column);
    // Runs parallel to columns; 0 means that the tag gave no length.
    it->lengths.push_back(e.length);
  }
  // Declaration order of the first column of each index keeps DDL stable.
  std::stable_sort(table.indexes.begin(), table.indexes.end(),
                   [](const IndexMeta& a, const IndexMeta& b) { return a.columns.front() < b.columns.front(); });
}

// The pointer leads into the columns vector, so it holds as long as this table lives and its
// columns are not changed.
const ColumnMeta* TableMeta::Find(std::string_view column) const {
  auto it = by_name.find(column);
  return it == by_name.end() ? nullptr : &columns[it->second];
}

const ColumnMeta* TableMeta::FindDescriptor(std::string_view column) const {
  // A declared column settles the answer: one marked "descriptor:-" gives null even if an extra
  // column has the same name.
  if (const ColumnMeta* c = Find(column)) return c->no_descriptor ? nullptr : c;
  for (const ColumnMeta& c : extra_columns)
    if (c.name == column) return &c;
  return nullptr;
}

// Gives the position of the field that takes a result column, or -1 for none. The declared name
// goes first; with match_snake_case the field's own name is tried next, so a field UserID stored
// as "uid" also accepts "user_id".
int TableMeta::ScanTarget(std::string_view column) const {
  if (auto it = by_name.find(column); it != by_name.end()) return static_cast<int>(it->second);
  if (match_snake_case)
    if (auto it = by_snake.find(column); it != by_snake.end()) return static_cast<int>(it->second);
  return -1;
}

}  // namespace plindor::orm
