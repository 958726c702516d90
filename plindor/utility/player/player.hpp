// Player look-ups across the game databases: a player's attribute row, game-server number and
// account id by player id or open id (the first game database that holds the player wins), an
// account row by account id from its login shard, and the decoding of role ids. Keeps no state;
// safe from any thread once the shared database handles are installed.
#pragma once

#include "plindor/platform/error.hpp"
#include "plindor/platform/orm/handle.hpp"
#include "plindor/platform/orm/id_list.hpp"
#include "plindor/schema/model/player_attr.hpp"
#include "plindor/schema/model/user_account.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace plindor::player {

inline constexpr std::string_view kUserNotFound = "用户不存在";
inline constexpr std::string_view kAccountNotFound = "账号不存在";

// The player's game-server number (the row's line), whatever its value.
Result<std::int32_t> GetServerIDByUserId(std::int64_t userId);
// The same, refused ("用户不存在") unless it is greater than 0.
Result<std::int64_t> GetDBByUserId(std::int64_t userId);
// GetDBByUserId of many players at once: one query per game database for the players no earlier
// database holds, so each player gets what a single look-up would answer. A failed query is the
// answer of every player still unfound at that point.
std::unordered_map<std::int64_t, Result<std::int64_t>> GetDBsByUserIds(const std::vector<std::int64_t>& userIds);
std::int64_t GetDBByPlayerAttr(const model::PlayerAttr& attr);
// The attribute row of each of the players that game database `db` holds, the first in key order
// when a player has several, as a single look-up reads it: a statement per chunk of distinct ids
// (orm/id_list.hpp), for the lists that show a page of players. Id 0 is no player; players the
// database lacks are absent. The first failed chunk is the answer.
Result<std::unordered_map<std::int64_t, model::PlayerAttr>> AttrsByUserIds(const orm::HandlePtr& db,
                                                                          const std::vector<std::int64_t>& userIds,
                                                                          const orm::IdChunking& chunking = {});
Result<model::PlayerAttr> GetAttrByUserId(std::int64_t userId);
Result<std::int64_t> GetAccIDByUserId(std::int64_t userId);
Result<std::int64_t> GetAccIDByOpenId(const std::string& openId);
// The account row from user_account_1..4 of the login database; "账号不存在" when none.
Result<model::UserAccount> GetAccountByAccId(std::int64_t accId);

struct RoleData {
  std::int64_t ID = 0;
  std::int64_t Type = 0;
  std::int64_t Evolution = 0;
  std::int64_t Level = 0;
  std::int64_t Break = 0;
};
// A role id of 9 or 10 decimal digits; nothing (after a warning) for any other id.
std::optional<RoleData> GetRoleData(std::int64_t id);

// One game database's answer: the row, "record not found" (the scan goes on) or another error.
using AttrFinder = std::function<Result<model::PlayerAttr>(int server, const orm::HandlePtr& db)>;
// Asks the game databases one after another until one has the row; any error other than
// "record not found" ends the walk. Nothing when no game database holds it.
Result<std::optional<model::PlayerAttr>> ScanGameDatabases(const AttrFinder& find);

}  // namespace plindor::player
