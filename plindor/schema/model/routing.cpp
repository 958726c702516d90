#include "plindor/schema/model/routing.hpp"

#include "plindor/schema/model/chapter_logs_user_detail.hpp"

#include "plindor/platform/log/log.hpp"

#include <fmt/format.h>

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

orm::Scope TableOfYearMonth(std::string base, orm::Time at) {
  orm::Time::Wall w = at.ToWall();
  std::string month = fmt::format("{}_{:04}{:02}", base, w.year, w.month);
  return [base = std::move(base), month = std::move(month)](orm::DB db) {
    // A failed check falls back to the base table, whose statement then reports its own errors.
    auto exists = db.HasTable(month);
    return db.Retarget(exists && *exists ? month : base);
  };
}

std::string ChapterLog::ChapterInfo() const {
  if (EventID == 13 || EventID == 12) return "chapter_logs_user_details";
  return fmt::format("chapter_logs_{}", ChapterID);
}

orm::Scope ChapterLogTable(ChapterLog record) {
  std::string table = record.ChapterInfo();
  return [table](orm::DB db) { return db.Retarget(table); };
}

std::string ChapterLogsUserDetail::TimeInfo() const {
  if (EventAt == 0) return "chapter_logs_user_details";
  orm::Time::Wall w = orm::Time::FromUnix(static_cast<std::int64_t>(EventAt)).ToWall();
  return fmt::format("chapter_logs_user_details_{:04}{:02}", w.year, w.month);
}

}  // namespace plindor::model
