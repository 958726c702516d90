/*
 * Maps the base name of a split table, together with an id, a time or a period, to physical table
 * names, and builds statements that read several such tables as one. Shard, month and chapter
 * names come from arithmetic or formatting alone; whether a table exists is asked of the database.
 * A period passes through MonthTableNames, then TablesOfPeriod, which keeps the months that
 * FamilyTables finds, and UnionOfTables can then merge the result. The look-ups share the constant
 * list in Families, and IsMember decides there which names count.
 */
#include "plindor/schema/model/routing.hpp"

#include "plindor/schema/model/chapter_logs_user_detail.hpp"

#include "plindor/platform/log/log.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <set>

namespace plindor::model {

// The cast keeps the low bits of a negative id, so the remainder is never negative: -1 masks to
// 16383 and gives shard 3, while id 8 leaves 0 and goes to shard 4. The mask does not alter the
// remainder while TblCnt divides 16384; with a count such as 3 it would decide the shard too.
std::string subTableI(std::int64_t gId, std::string_view baseTableName) {
  std::uint64_t node = static_cast<std::uint64_t>(gId) & 0x3fff;
  std::uint64_t n = node % TblCnt;
  if (n == 0) n = TblCnt;
  std::string name = fmt::format("{}_{}", baseTableName, n);
  log::Debug("account table of {}: {}", gId, name);
  return name;
}

std::string GetAccountTable(std::int64_t accId, std::string_view baseTableName) { return subTableI(accId, baseTableName); }

// The shard name is computed here and captured by value, so the scope does not depend on the
// record's lifetime.
orm::Scope UserAccountTable(const UserAccount& record, std::int64_t id) {
  std::string table = subTableI(id, record.TableName());
  return [table](orm::DB db) { return db.Retarget(table); };
}

// ---- month tables ----

std::string MonthTableName(std::string_view base, orm::Time at) {
  orm::Time::Wall w = at.ToWall();
  return fmt::format("{}_{:04}{:02}", base, w.year, w.month);
}

std::vector<std::string> MonthTableNames(std::string_view base, const std::optional<Period>& period) {
  if (!period) return {MonthTableName(base, orm::Time::Now())};
  orm::Time::Wall from = period->from.ToWall();
  // A reversed period is cut to its start month, since the loop below would otherwise yield no
  // name at all.
  orm::Time::Wall to = period->to < period->from ? from : period->to.ToWall();
  std::vector<std::string> names;
  // Year and month are compared as a pair because the month wraps: November 2023 to February 2024
  // gives 202311, 202312, 202401, 202402.
  for (int year = from.year, month = static_cast<int>(from.month);
       year < to.year || (year == to.year && month <= static_cast<int>(to.month));) {
    names.push_back(fmt::format("{}_{:04}{:02}", base, year, month));
    if (++month > 12) {
      month = 1;
      ++year;
    }
  }
  return names;
}

namespace {

// `text` matched literally by LIKE (backslash is the server's escape character).
std::string LikeLiteral(std::string_view text) {
  // An unescaped "_" matches any single character, so chapter_logs has to become chapter\_logs to
  // match only itself.
  std::string out;
  for (char c : text) {
    if (c == '%' || c == '_' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

}  // namespace

Result<std::vector<std::string>> TablesOfPeriod(const orm::DB& db, std::string_view base,
                                                const std::optional<Period>& period) {
  std::vector<std::string> months = MonthTableNames(base, period);
  // One look-up for the whole period, however many months it covers.
  const Family* family = FamilyOf(base);
  // A base outside Families is treated as a month family, so its <yyyymm> tables are still found.
  auto present = FamilyTables(db, family ? *family : Family{base, Suffix::Month});
  if (!present) return std::unexpected(present.error());
  std::set<std::string, std::less<>> exists(present->begin(), present->end());
  std::vector<std::string> tables;
  // Keeps the base from being listed twice, which would make a UNION ALL return its rows twice.
  // With only 202401 present, January to March gives the January table and then the base once.
  bool base_named = false;
  for (std::string& month : months) {
    if (exists.contains(month)) {
      tables.push_back(std::move(month));
    } else if (!base_named) {
      tables.emplace_back(base);
      base_named = true;
    }
  }
  return tables;
}

Result<std::string> TableNameOfYearMonth(const orm::DB& db, std::string base, orm::Time at) {
  std::string month = MonthTableName(base, at);
  auto exists = db.HasTable(month);
  if (!exists) return std::unexpected(exists.error());
  return *exists ? month : base;
}

// The look-up runs when the scope is applied, on the handle it is applied to, and again at each
// application.
orm::Scope TableOfYearMonth(std::string base, orm::Time at) {
  return [base = std::move(base), at](orm::DB db) {
    auto table = TableNameOfYearMonth(db, base, at);
    if (!table) return db.Failing(table.error());
    return db.Retarget(*table);
  };
}

std::string ChapterLogsUserDetail::TimeInfo() const {
  if (EventAt == 0) return "chapter_logs_user_details";
  return MonthTableName("chapter_logs_user_details", orm::Time::FromUnix(static_cast<std::int64_t>(EventAt)));
}

// ---- per-chapter tables ----

std::string ChapterLogTableName(std::int64_t chapter_id) { return fmt::format("chapter_logs_{}", chapter_id); }

// Events 12 and 13 go to the undated detail table whatever the chapter id; other events go to the
// chapter's own table.
std::string ChapterLog::ChapterInfo() const {
  if (EventID == 13 || EventID == 12) return "chapter_logs_user_details";
  return ChapterLogTableName(ChapterID);
}

orm::Scope ChapterLogTable(ChapterLog record) {
  std::string table = record.ChapterInfo();
  return [table](orm::DB db) { return db.Retarget(table); };
}

// ---- families of tables read together ----

namespace {

// An empty suffix is refused explicitly, because all_of is true for an empty range.
bool Digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The names in the schema (empty: the handle's database) that are `base` or begin "<base>_", by
// name; every name of the schema with no base.
Result<std::vector<std::string>> NamesLike(const orm::DB& db, std::string_view base, std::string_view schema) {
  std::string sql = "SELECT TABLE_NAME AS `value` FROM information_schema.`TABLES` WHERE TABLE_SCHEMA = ";
  sql += schema.empty() ? "DATABASE()" : "?";
  if (!base.empty()) sql += " AND (TABLE_NAME = ? OR TABLE_NAME LIKE ?)";
  sql += " ORDER BY TABLE_NAME";
  std::vector<std::string> names;
  Result<void> r;
  const std::string like = LikeLiteral(base) + "\\_%";
  // Each branch binds exactly the values its placeholders need, in their order in the text:
  // schema, base, pattern. A change to the WHERE clause above must be mirrored here.
  if (schema.empty() && base.empty()) r = db.Raw(sql).Scan(names);
  else if (schema.empty()) r = db.Raw(sql, std::string(base), like).Scan(names);
  else if (base.empty()) r = db.Raw(sql, std::string(schema)).Scan(names);
  else r = db.Raw(sql, std::string(schema), std::string(base), like).Scan(names);
  if (!r) return std::unexpected(r.error());
  return names;
}

}  // namespace

const std::vector<Family>& Families() {
  // Built once and never changed, so the pointers FamilyOf returns into it stay valid until the
  // program ends.
  static const std::vector<Family> kAll{
      {UserAccount::TableName(), Suffix::Number},
      {"login_logs", Suffix::Month},
      {"grandmaster_logs", Suffix::Month},
      {"chapter_logs", Suffix::Number},
      {ChapterLogsUserDetail::TableName(), Suffix::Month},
      {ChangedLog::TableName(), Suffix::Number},
  };
  return kAll;
}

const Family* FamilyOf(std::string_view base) {
  for (const Family& f : Families())
    if (f.base == base) return &f;
  return nullptr;
}

bool IsMember(const Family& family, std::string_view name) {
  // The length test comes first: it makes the index of the "_" valid and guarantees a suffix of at
  // least one character.
  if (name.size() <= family.base.size() + 1 || !name.starts_with(family.base) || name[family.base.size()] != '_')
    return false;
  std::string_view suffix = name.substr(family.base.size() + 1);
  // This also separates families whose base names overlap: chapter_logs_user_details_202401 leaves
  // "user_details_202401" after chapter_logs, so it is no chapter table.
  if (!Digits(suffix)) return false;
  if (family.suffix == Suffix::Number) return true;
  if (suffix.size() != 6) return false;
  // login_logs_202413 is refused for its month; the year digits are not checked.
  const int month = (suffix[4] - '0') * 10 + (suffix[5] - '0');
  return month >= 1 && month <= 12;
}

// The order is that of text, not of number: chapter_logs_10 comes before chapter_logs_2.
Result<std::vector<std::string>> FamilyTables(const orm::DB& db, const Family& family, std::string_view schema) {
  auto names = NamesLike(db, family.base, schema);
  if (!names) return std::unexpected(names.error());
  std::erase_if(*names, [&](const std::string& name) { return !IsMember(family, name); });
  return names;
}

Result<std::vector<std::string>> LeftOutOfFamilies(const orm::DB& db) {
  // Reads every table name, because a look-up by base requires "_" after it and would miss
  // changed_logs-old.
  auto names = NamesLike(db, {}, {});
  if (!names) return std::unexpected(names.error());
  std::erase_if(*names, [](const std::string& name) {
    bool like_member = false;
    for (const Family& f : Families()) {
      // True erases the name. All families must be tried before a name is kept:
      // chapter_logs_user_details continues chapter_logs but is itself the base of another family.
      if (name == f.base || IsMember(f, name)) return true;
      like_member = like_member || (name.starts_with(f.base) && name.size() > f.base.size());
    }
    return !like_member;
  });
  return names;
}

Result<std::vector<std::string>> ChapterLogsUserDetailTables(const orm::DB& db) {
  // Dereferenced unchecked, here and in ChangedLogTables, so both base names must stay in
  // Families.
  return FamilyTables(db, *FamilyOf(ChapterLogsUserDetail::TableName()));
}

Result<std::vector<std::string>> ChangedLogTables(const orm::DB& db) {
  auto names = NamesLike(db, ChangedLog::TableName(), {});
  if (!names) return std::unexpected(names.error());
  const Family& family = *FamilyOf(ChangedLog::TableName());
  std::erase_if(*names, [&](const std::string& name) { return name != family.base && !IsMember(family, name); });
  return names;
}

// The impossible condition yields no rows, while the NULL columns keep every name of the layout,
// extra columns included, resolvable in outer conditions.
orm::DB NoRows(const orm::DB& db, const orm::TableMeta& layout, std::string_view alias, std::string_view source) {
  std::string none = "SELECT ";
  bool first = true;
  for (const auto* columns : {&layout.columns, &layout.extra_columns})
    for (const orm::ColumnMeta& c : *columns) {
      none += (first ? "NULL AS " : ", NULL AS ") + orm::QuoteIdent(c.name);
      first = false;
    }
  if (!source.empty()) none += ", NULL AS " + orm::QuoteIdent(source);
  return db.From(db.Raw(none + " FROM DUAL WHERE 1 = 0"), alias);
}

orm::DB UnionOfTables(const orm::DB& db, const orm::TableMeta& layout, const std::vector<std::string>& tables,
                      const std::function<orm::DB(const std::string& table)>& member, std::string_view source) {
  // No rows, but the layout's columns, so that an ordering or a filter on them still runs.
  if (tables.empty()) return NoRows(db, layout, layout.table, source);
  std::vector<orm::DB> members;
  members.reserve(tables.size());
  for (std::size_t i = 0; i < tables.size(); ++i) {
    const std::string& table = tables[i];
    // By name: a table whose columns stand in another order still lines up.
    std::vector<orm::Expr> columns;
    // UNION ALL pairs columns by position, so each member lists the same columns in the same
    // order, with the source column last.
    columns.reserve(layout.columns.size() + 1);
    for (const orm::ColumnMeta& c : layout.columns)
      columns.emplace_back(orm::QuoteIdent(table) + "." + orm::QuoteIdent(c.name));
    if (!source.empty()) columns.push_back(orm::Expression("?", static_cast<std::int64_t>(i)).As(source));
    members.push_back(member(table).Select(std::move(columns)));
  }
  return db.From(orm::UnionAll(members), layout.table);
}

}  // namespace plindor::model
