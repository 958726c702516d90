// The player cache: attribute rows of players found in the game databases, never refreshed, the
// newest 100 000 of each map kept (the oldest dropped first). GetUser, GetUsers, FindUsers and
// GetNickNames share one map (under the package lock), so that every list names a player alike;
// GetUserToSyncMap has its own. Beside that map, the players that no game database held when last
// looked for are kept as missing for KeepMissesFor's span (as many as the records, the oldest
// dropped first), and so are those one server's database lacked for GetUsers of that server, so
// that pages of unknown players are not read again on every request. A record
// handed out is shared and never changed. Thread-safe.
#pragma once

#include "plindor/platform/error.hpp"
#include "plindor/platform/orm/id_list.hpp"
#include "plindor/schema/model/player_attr.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace plindor::data {

using PlayerRef = std::shared_ptr<const model::PlayerAttr>;

// How long a player found in no game database is answered as missing without a read: 0 keeps no
// miss. PLAYER_MISS_SECONDS, set at start; kMissesKeptByDefault until then.
inline constexpr std::chrono::seconds kMissesKeptByDefault{30};
void KeepMissesFor(std::chrono::seconds span);
std::chrono::seconds MissesKeptFor();
// Tests: the clock that misses are timed by (none: the steady clock). Set while no look-up runs.
void SetMissClockForTest(std::function<std::chrono::steady_clock::time_point()> now);

// Null for the id 0 or a player no game database holds (kept as missing); a failed query is its
// error, and nothing is cached for it.
Result<PlayerRef> GetUser(std::int64_t userId);
// The same over its own cache, for tasks that look many players up in parallel; null also for a
// failed query (logged). Keeps no miss.
PlayerRef GetUserToSyncMap(std::int64_t userId);
// The records of many players at once, for the lists, rankings and exports that show a page of
// players: players of GetUser's cache answer first, those kept as missing are absent, the others
// are read (a statement per game database and chunk of distinct ids (orm/id_list.hpp), the first
// game database that has a player winning) and their records join that cache. Players found
// nowhere are absent and kept as missing. A failed query is the answer, and nothing read by the
// call is kept. `chunking.between` is asked between two statements (an export's client-gone check).
Result<std::unordered_map<std::int64_t, PlayerRef>> FindUsers(const std::vector<std::int64_t>& userIds,
                                                              const orm::IdChunking& chunking = {});
// FindUsers' nicknames.
Result<std::unordered_map<std::int64_t, std::string>> GetNickNames(const std::vector<std::int64_t>& userIds,
                                                                   const orm::IdChunking& chunking = {});
// A player's nickname in GetNickNames' answer; empty when absent.
std::string NickNameOf(const std::unordered_map<std::int64_t, std::string>& nicks, std::int64_t userId);
// The cached players in request order, then those read from the game database of `server`, each
// once, in order of their rows (a statement per orm::kIdsPerStatement distinct players); players
// kept as missing, by any look-up or by an earlier GetUsers of this server, are not read. Players
// the server's database lacks are absent and kept as missing there (for GetUsers of that server
// alone: another server may hold them). Empty when the server has no game database; a failed
// query is its error, and nothing is cached for it.
Result<std::vector<PlayerRef>> GetUsers(const std::vector<std::int64_t>& userIds, std::int64_t server,
                                        const orm::IdChunking& chunking = {});

}  // namespace plindor::data
