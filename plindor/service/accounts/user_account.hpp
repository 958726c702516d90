// Player accounts: the player list of one game server, the search of one login account across the
// game servers, the account view of one player, the account and chat bans with their log rows, and
// the release side's answer of the migration check. No state of its own; safe from any request
// thread.
#pragma once

#include "plindor/forms/paging.hpp"
#include "plindor/forms/player.hpp"
#include "plindor/platform/error.hpp"
#include "plindor/platform/http/context.hpp"
#include "plindor/schema/account_shards.hpp"
#include "plindor/utility/serializer.hpp"

#include <boost/json/array.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace plindor::service {

// The most ids one statement binds.
inline constexpr std::size_t kIdBatch = 5000;
// A server number that has no configured game database.
inline constexpr std::string_view kNoGameDatabase = "请选择一个有效的服务器";

// The page answer of the player lists; an empty list is answered as null.
utility::Response PlayerPage(const forms::Paging& p, std::int64_t total, boost::json::array list);

struct sUserAccount {
  utility::Response Get(const http::Context* ctx, std::int64_t player_id) const;
  utility::Response List(const http::Context* ctx, const forms::UserAccountListReq& req) const;
  utility::Response Search(const http::Context* ctx, std::int64_t page, std::int64_t page_size, std::int64_t player_id,
                           const std::string& open_id, std::int64_t acc_id) const;

  // The account and the table holding it; nothing when no listed table has it (or no login
  // database is configured). A failed read is the error.
  Result<std::optional<schema::ListedAccount>> GetAcc(std::int64_t acc_id) const;
  // The account shards; none without a login database. A failed listing is the error.
  Result<std::vector<std::string>> GetAccTables() const;
  // 0 without error when the player's game database has no row for the player.
  Result<std::int64_t> GetAccIdByPlayerId(std::int64_t player_id) const;

  utility::Response BanUser(const http::Context* ctx, std::int64_t player_id, std::int32_t ban,
                            const std::string& reason) const;
  utility::Response BanUserChat(const http::Context* ctx, std::int64_t player_id, std::int32_t ban,
                                std::int64_t deadline, const std::string& reason) const;

  utility::Response MigrateComplete(const http::Context* ctx, std::int64_t player_id) const;
};

inline constexpr sUserAccount UserAccount{};

// Ban kinds of admin_ban_user_log.
inline constexpr std::int32_t kBanAllServers = 1;
inline constexpr std::int32_t kBanChat = 4;

// Insert or, for the same player and kind, update who acted last; failures are only logged.
void createOrUpdateAdminBanUserLog(const http::Context* ctx, std::int64_t player_id, std::int32_t kind,
                                   const std::string& reason);

}  // namespace plindor::service
