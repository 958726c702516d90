#include "plindor/schema/model/routing.hpp"

#include "plindor/schema/model/chapter_logs_user_detail.hpp"

#include "plindor/platform/log/log.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <set>

namespace plindor::model {

std::string subTableI(std::int64_t gId, std::string_view baseTableName) {
  std::uint64_t node = static_cast<std::uint64_t>(gId) & 0x3fff;
  std::uint64_t n = node % TblCnt;
  if (n == 0) n = TblCnt;
  std::string name = fmt::format("{}_{}", baseTableName, n);
  log::Debug("account table of {}: {}", gId, name);
  return name;
}

std::string GetAccountTable(std::int64_t accId, std::string_view baseTableName) { return subTableI(accId, baseTableName); }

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
  orm::Time::Wall to = period->to < period->from ? from : period->to.ToWall();
  std::vector<std::string> names;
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
  std::vector<std::string> present;
  auto listed = db.Raw("SELECT TABLE_NAME FROM information_schema.TABLES WHERE TABLE_SCHEMA = DATABASE() "
                       "AND TABLE_TYPE = 'BASE TABLE' AND TABLE_NAME LIKE ?",
                       LikeLiteral(base) + "\\_%")
                    .Scan(present);
  if (!listed) return std::unexpected(listed.error());
  std::set<std::string, std::less<>> exists(present.begin(), present.end());
  std::vector<std::string> tables;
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

std::string ChapterLog::ChapterInfo() const {
  if (EventID == 13 || EventID == 12) return "chapter_logs_user_details";
  return ChapterLogTableName(ChapterID);
}

orm::Scope ChapterLogTable(ChapterLog record) {
  std::string table = record.ChapterInfo();
  return [table](orm::DB db) { return db.Retarget(table); };
}

// ---- families of tables read together ----

Result<std::vector<std::string>> TablesLike(const orm::DB& db, std::string_view pattern) {
  std::vector<std::string> tables;
  auto r = db.Raw("SELECT TABLE_NAME AS `value` FROM information_schema.`TABLES` WHERE TABLE_SCHEMA = DATABASE() "
                  "AND TABLE_NAME LIKE ? ORDER BY TABLE_NAME",
                  std::string(pattern))
               .Scan(tables);
  if (!r) return std::unexpected(r.error());
  return tables;
}

Result<std::vector<std::string>> ChapterLogsUserDetailTables(const orm::DB& db) {
  return TablesLike(db, "chapter_logs_user_details_%");
}

Result<std::vector<std::string>> ChangedLogTables(const orm::DB& db) { return TablesLike(db, "changed_logs%"); }

orm::DB UnionOfTables(const orm::DB& db, const orm::TableMeta& layout, const std::vector<std::string>& tables,
                      const std::function<orm::DB(const std::string& table)>& member, std::string_view source) {
  if (tables.empty()) {
    // No rows, but the layout's columns, so that an ordering or a filter on them still runs.
    std::string none = "SELECT ";
    for (std::size_t i = 0; i < layout.columns.size(); ++i)
      none += (i ? ", NULL AS " : "NULL AS ") + orm::QuoteIdent(layout.columns[i].name);
    if (!source.empty()) none += ", NULL AS " + orm::QuoteIdent(source);
    return db.From(db.Raw(none + " FROM DUAL WHERE 1 = 0"), layout.table);
  }
  std::vector<orm::DB> members;
  members.reserve(tables.size());
  for (std::size_t i = 0; i < tables.size(); ++i) {
    const std::string& table = tables[i];
    // By name: a table whose columns stand in another order still lines up.
    std::vector<orm::Expr> columns;
    columns.reserve(layout.columns.size() + 1);
    for (const orm::ColumnMeta& c : layout.columns)
      columns.emplace_back(orm::QuoteIdent(table) + "." + orm::QuoteIdent(c.name));
    if (!source.empty()) columns.push_back(orm::Expression("?", static_cast<std::int64_t>(i)).As(source));
    members.push_back(member(table).Select(std::move(columns)));
  }
  return db.From(orm::UnionAll(members), layout.table);
}

}  // namespace plindor::model
