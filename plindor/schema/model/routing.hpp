// Routing rules of the split tables: account shards, month tables, per-chapter tables. Each rule
// is a scope that points a statement (or a handle) at the physical table. Pure functions of their
// arguments, except the month rule's existence check; safe from any thread.
#pragma once

#include "plindor/platform/orm/db.hpp"
#include "plindor/schema/model/chapter_log.hpp"
#include "plindor/schema/model/user_account.hpp"

#include <cstdint>
#include <string>
#include <string_view>

namespace plindor::model {

// The number of account shards.
inline constexpr unsigned TblCnt = 4;

// "<base>_<n>", n = (id AND 0x3fff) mod TblCnt with 0 read as TblCnt; logged at debug level.
std::string subTableI(std::int64_t gId, std::string_view baseTableName);
std::string GetAccountTable(std::int64_t accId, std::string_view baseTableName);
// The shard of the account id (the record gives only the base name).
orm::Scope UserAccountTable(const UserAccount& record, std::int64_t id);
// "<base>_<yyyymm>" of `at` in the +08:00 zone when the database has that table, else the base.
orm::Scope TableOfYearMonth(std::string base, orm::Time at);
// The per-chapter table of the record (ChapterInfo).
orm::Scope ChapterLogTable(ChapterLog record);

}  // namespace plindor::model
