// The login accounts across their shard tables: the shard list as the login schema reports it,
// the look-up of an account in the listed shards, a ban written into every listed shard, and the
// ban states of many accounts by their computed shards. Functions over the login handle; safe
// from any thread. A shard list that cannot be read is an error, never an empty list.
#pragma once

#include "plindor/platform/error.hpp"
#include "plindor/platform/orm/db.hpp"
#include "plindor/schema/model/user_account.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace plindor::schema {

inline constexpr std::string_view kDefaultLoginSchema = "morvaaccount1";
inline constexpr std::string_view kDefaultGameSchema = "morva";

// The schema the handle's DSN names, or the default when it names none.
std::string LoginSchemaName(const orm::DB& ldb);
std::string GameSchemaName(const orm::DB& gdb);

// The shards of the login schema: the tables named "user_account_" and a number, by name (a
// backup copy such as user_account_1_bak is none of them).
Result<std::vector<std::string>> AccountTables(const orm::DB& ldb);

struct ListedAccount {
  model::UserAccount account;
  std::string table;
};
// The first listed table that has a row of the account wins; nullopt when none has one. A table
// whose read fails is the error: the account may be in it.
Result<std::optional<ListedAccount>> FindListedAccount(const orm::DB& ldb, std::int64_t acc_id);

// The ban of each account in the first of `tables` that has a row of it, one statement per table
// and batch of at most `batch` ids. An account without a row is missing from the map; a read that
// fails is the error.
Result<std::map<std::int64_t, std::int32_t>> ListedAccountBans(const orm::DB& ldb,
                                                               const std::vector<std::string>& tables,
                                                               std::vector<std::int64_t> acc_ids, std::size_t batch);

// Sets `ban` on the account's rows in every listed table, one after the other, stopping at the
// first failure (tables written before it keep the value). Fails when no table is listed. Gives
// whether a listed table holds a row of the account: false means nothing was banned. A row that
// already held the value counts, so a repeated ban stands.
Result<bool> BanAccount(const orm::DB& ldb, std::int64_t acc_id, std::int32_t ban);

// The ban state of each account found, by account id, one query per computed shard; an account
// without a row is missing from the map (not banned).
Result<std::map<std::int64_t, std::int32_t>> AccountBans(const orm::DB& ldb, const std::vector<std::int64_t>& acc_ids);

}  // namespace plindor::schema
