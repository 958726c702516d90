#include "plindor/data/user_cache.hpp"

#include "plindor/config/db.hpp"
#include "plindor/data/fifo_cache.hpp"
#include "plindor/data/lock.hpp"
#include "plindor/platform/log/log.hpp"
#include "plindor/platform/orm/db.hpp"
#include "plindor/platform/orm/id_list.hpp"
#include "plindor/schema/query/query.hpp"
#include "plindor/utility/player/player.hpp"

#include <boost/describe/class.hpp>

#include <algorithm>
#include <limits>
#include <mutex>
#include <span>
#include <unordered_map>
#include <unordered_set>

namespace plindor::data {

namespace {

// Players' records kept by each of the two maps: the newest looked up, so that looking up every
// player of a long list grows neither without bound.
constexpr std::size_t kPlayersKept = 100000;
FifoCache<std::int64_t, PlayerRef> userInfo(kPlayersKept);  // under Lock()

std::mutex userMapLock;
FifoCache<std::int64_t, PlayerRef> userMap(kPlayersKept);
// The first row of the player in key order from the first game database that has one.
Result<PlayerRef> ScanForUser(std::int64_t userId) {
  auto found = player::ScanGameDatabases([userId](int, const orm::HandlePtr& db) {
    auto t = query::Use(db).PlayerAttr();
    return t.Where(t.Playerid.Eq(userId)).First();
  });
  if (!found) {
    log::Error("query user failed：{}", found.error().message);
    return std::unexpected(found.error());
  }
  if (!*found) return nullptr;
  return std::make_shared<const model::PlayerAttr>(std::move(**found));
}

}  // namespace

std::shared_mutex& Lock() {
  static std::shared_mutex lock;
  return lock;
}

Result<PlayerRef> GetUser(std::int64_t userId) {
  {
    std::shared_lock read(Lock());
    if (const PlayerRef* found = userInfo.Find(userId)) return *found;
  }
  if (userId == 0) return nullptr;
  auto scanned = ScanForUser(userId);
  if (!scanned || !*scanned) return scanned;
  PlayerRef user = std::move(*scanned);
  std::unique_lock write(Lock());
  userInfo.Insert(userId, user);
  return user;
}

PlayerRef GetUserToSyncMap(std::int64_t userId) {
  if (userId == 0) return nullptr;
  {
    std::lock_guard read(userMapLock);
    if (const PlayerRef* found = userMap.Find(userId)) return *found;
  }
  PlayerRef user = ScanForUser(userId).value_or(nullptr);
  if (!user) return nullptr;
  std::lock_guard write(userMapLock);
  userMap.Insert(userId, user);
  return user;
}

std::string NickNameOf(const std::unordered_map<std::int64_t, std::string>& nicks, std::int64_t userId) {
  auto it = nicks.find(userId);
  return it == nicks.end() ? std::string() : it->second;
}

Result<std::unordered_map<std::int64_t, std::string>> GetNickNames(const std::vector<std::int64_t>& userIds,
                                                                   const orm::IdChunking& chunking) {
  std::unordered_map<std::int64_t, std::string> found;
  std::vector<std::int64_t> missing;
  {
    std::shared_lock read(Lock());
    for (std::int64_t id : userIds) {
      if (id == 0 || found.contains(id)) continue;
      if (const PlayerRef* cached = userInfo.Find(id)) found.emplace(id, (*cached)->NickName);
      else missing.push_back(id);
    }
  }
  missing = orm::DistinctIds(std::span<const std::int64_t>(missing));
  // Records, not bare nicknames, so that every list names a player as GetUser would.
  std::unordered_map<std::int64_t, PlayerRef> read;
  for (const auto& [server, db] : config::GDBGroup()) {
    if (missing.empty()) break;
    if (!db) continue;
    auto t = query::Use(db).PlayerAttr();
    auto each = orm::ForEachIdChunk(missing, [&](const std::vector<std::int64_t>& ids) -> Result<void> {
      std::vector<model::PlayerAttr> rows;
      if (auto r = t.Where(t.Playerid.In(ids)).Order(t.ID).Scan(rows); !r) return r;
      // try_emplace keeps the row of lowest id, as a single look-up reads.
      for (model::PlayerAttr& row : rows)
        read.try_emplace(row.Playerid, std::make_shared<const model::PlayerAttr>(std::move(row)));
      return {};
    }, chunking);
    if (!each) {
      log::Error("query user failed：{}", each.error().message);
      return std::unexpected(each.error());
    }
    std::erase_if(missing, [&](std::int64_t id) { return read.contains(id); });
  }
  std::unique_lock write(Lock());
  for (auto& [id, user] : read) {
    found.emplace(id, user->NickName);
    userInfo.Insert(id, std::move(user));
  }
  return found;
}

Result<std::vector<PlayerRef>> GetUsers(const std::vector<std::int64_t>& userIds, std::int64_t server,
                                        const orm::IdChunking& chunking) {
  std::vector<PlayerRef> result;
  if (userIds.empty()) return result;
  std::vector<std::int64_t> toRead;
  {
    // Each player once, as those read are: an id the request names twice is answered once.
    std::unordered_set<std::int64_t> answered;
    std::shared_lock read(Lock());
    for (std::int64_t id : userIds) {
      if (const PlayerRef* cached = userInfo.Find(id)) {
        if (answered.insert(id).second) result.push_back(*cached);
      } else {
        toRead.push_back(id);
      }
    }
  }
  if (toRead.empty()) return result;
  // A server number the configuration does not know has no database to ask.
  bool known = server > 0 && server <= std::numeric_limits<int>::max();
  orm::HandlePtr db = known ? config::GDB(server) : nullptr;
  if (!db) return std::vector<PlayerRef>{};
  auto t = query::Use(db).PlayerAttr();
  // Each player once however many times the caller names it, in chunks a statement can hold.
  auto rows = orm::ReadByIds<model::PlayerAttr>(
      toRead, [&](const std::vector<std::int64_t>& ids) { return t.Where(t.Playerid.In(ids)).Order(t.ID).Find(); },
      [](const model::PlayerAttr& a, const model::PlayerAttr& b) { return a.ID < b.ID; }, chunking);
  if (!rows) {
    if (orm::IsRecordNotFound(rows.error())) return result;
    log::Error("query user failed：{}", rows.error().message);
    return std::unexpected(rows.error());
  }
  std::vector<PlayerRef> read;
  read.reserve(rows->size());
  for (model::PlayerAttr& row : *rows) read.push_back(std::make_shared<const model::PlayerAttr>(std::move(row)));
  {
    std::unique_lock write(Lock());
    for (const PlayerRef& r : read) userInfo.Insert(r->Playerid, r);
  }
  result.insert(result.end(), read.begin(), read.end());
  return result;
}

}  // namespace plindor::data
