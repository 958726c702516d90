/*
 * Reads and bans login accounts whose rows are spread over shard tables. One way walks a list of
 * tables, read from the login schema or handed in by the caller, and so finds rows wherever they
 * lie; the other computes the one table from the account id and asks only that. Both narrow a
 * query object to one table at a time, and the first statement that fails ends the call with its
 * error. Nothing is kept between calls.
 */
#include "plindor/schema/account_shards.hpp"

#include "plindor/platform/orm/handle.hpp"
#include "plindor/platform/orm/id_list.hpp"
#include "plindor/schema/model/routing.hpp"
#include "plindor/schema/query/query.hpp"

#include <algorithm>

namespace plindor::schema {
namespace {

std::string SchemaOf(const orm::DB& db, std::string_view fallback) {
  // A null handle and a DSN without a database both end in the fallback.
  const orm::HandlePtr& h = db.handle();
  if (h && !h->dsn().database.empty()) return h->dsn().database;
  return std::string(fallback);
}

}  // namespace

std::string LoginSchemaName(const orm::DB& ldb) { return SchemaOf(ldb, kDefaultLoginSchema); }
std::string GameSchemaName(const orm::DB& gdb) { return SchemaOf(gdb, kDefaultGameSchema); }

Result<std::vector<std::string>> AccountTables(const orm::DB& ldb) {
  return model::FamilyTables(ldb, *model::FamilyOf(model::UserAccount::TableName()), LoginSchemaName(ldb));
}

Result<std::optional<ListedAccount>> FindListedAccount(const orm::DB& ldb, std::int64_t acc_id) {
  auto tables = AccountTables(ldb);
  if (!tables) return std::unexpected(tables.error());
  auto accounts = query::Use(ldb).UserAccount();
  for (const std::string& table : *tables) {
    auto shard = accounts.Table(table);
    auto found = shard.Where(shard.AccID.Eq(acc_id)).Take();
    if (found) return ListedAccount{std::move(*found), table};
    // Only a missing row lets the walk go on to the next table.
    if (!orm::IsRecordNotFound(found.error())) return std::unexpected(found.error());
  }
  return std::nullopt;
}

Result<std::map<std::int64_t, std::int32_t>> ListedAccountBans(const orm::DB& ldb,
                                                               const std::vector<std::string>& tables,
                                                               std::vector<std::int64_t> acc_ids, std::size_t batch) {
  // Sorting brings equal ids together for unique, so 7, 3, 7 is asked for as 3, 7.
  std::sort(acc_ids.begin(), acc_ids.end());
  acc_ids.erase(std::unique(acc_ids.begin(), acc_ids.end()), acc_ids.end());
  std::map<std::int64_t, std::int32_t> bans;
  auto accounts = query::Use(ldb).UserAccount();
  for (const std::string& table : tables) {
    // Built anew for each table from the ids still without a ban, which is how the earlier table
    // wins: of 3 and 7, if the first table has 3, the second is asked for 7 alone.
    std::vector<std::int64_t> missing;
    for (std::int64_t id : acc_ids)
      if (!bans.contains(id)) missing.push_back(id);
    if (missing.empty()) break;
    auto shard = accounts.Table(table);
    auto read = orm::ForEachIdChunk(
        missing,
        [&](const std::vector<std::int64_t>& ids) -> Result<void> {
          auto rows = shard.Select(shard.ID, shard.AccID, shard.Ban).Where(shard.AccID.In(ids)).Find();
          if (!rows) return std::unexpected(rows.error());
          // Should one table hold several rows of an account, the first one read stays.
          for (const model::UserAccount& row : *rows) bans.try_emplace(row.AccID, row.Ban);
          return {};
        },
        {.per_statement = batch});
    if (!read) return std::unexpected(read.error());
  }
  return bans;
}

Result<bool> BanAccount(const orm::DB& ldb, std::int64_t acc_id, std::int32_t ban) {
  auto tables = AccountTables(ldb);
  if (!tables) return std::unexpected(tables.error());
  if (tables->empty()) return Fail("no account table in schema " + LoginSchemaName(ldb));
  auto accounts = query::Use(ldb).UserAccount();
  bool changed = false;
  // There is no stop at the first hit, since more than one table may hold rows of the account.
  for (const std::string& table : *tables) {
    auto shard = accounts.Table(table);
    auto r = shard.Where(shard.AccID.Eq(acc_id)).Update(shard.Ban, orm::Value(ban));
    if (!r) return std::unexpected(r.error());
    changed = changed || *r > 0;
  }
  if (changed) return true;
  // The server counts the rows an UPDATE changed, not those it matched: rows that held the value
  // already are looked for.
  for (const std::string& table : *tables) {
    auto shard = accounts.Table(table);
    auto n = shard.Where(shard.AccID.Eq(acc_id)).Count();
    if (!n) return std::unexpected(n.error());
    if (*n > 0) return true;
  }
  return false;
}

Result<std::map<std::int64_t, std::int32_t>> AccountBans(const orm::DB& ldb, const std::vector<std::int64_t>& acc_ids) {
  std::map<std::string, std::vector<std::int64_t>> by_table;
  // Ids that route to the same table share its queries. An id given twice is merely asked for
  // twice, as the result is keyed by account.
  for (std::int64_t id : acc_ids) by_table[model::GetAccountTable(id, model::UserAccount::TableName())].push_back(id);
  std::map<std::int64_t, std::int32_t> bans;
  auto accounts = query::Use(ldb).UserAccount();
  for (const auto& [table, ids] : by_table) {
    auto shard = accounts.Table(table);
    auto read = orm::ForEachIdChunk(ids, [&](const std::vector<std::int64_t>& chunk) -> Result<void> {
      auto rows = shard.Select(shard.ID, shard.AccID, shard.Ban).Where(shard.AccID.In(chunk)).Find();
      if (!rows) return std::unexpected(rows.error());
      // A later row of the same account replaces an earlier one here, unlike in ListedAccountBans.
      for (const model::UserAccount& row : *rows) bans[row.AccID] = row.Ban;
      return {};
    });
    if (!read) return std::unexpected(read.error());
  }
  return bans;
}

}  // namespace plindor::schema
