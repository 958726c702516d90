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
#include <atomic>
#include <chrono>
#include <limits>
#include <mutex>
#include <span>
#include <unordered_map>
#include <unordered_set>

namespace plindor::data {

namespace {

using Clock = std::chrono::steady_clock;

// Players' records kept by each of the two maps: the newest looked up, so that looking up every
// player of a long list grows neither without bound.
constexpr std::size_t kPlayersKept = 100000;
FifoCache<std::int64_t, PlayerRef> userInfo(kPlayersKept);  // under Lock()
// The players no game database held, with when that was found: as many as the records, so that
// pages of unknown players can't grow it without bound either.
FifoCache<std::int64_t, Clock::time_point> misses(kPlayersKept);  // under Lock()
// The players one server's database did not hold when GetUsers read it, with when: a player
// missing there may be another server's, so these answer only GetUsers of that server.
struct ServerPlayer {
  std::int64_t server, id;
  bool operator==(const ServerPlayer&) const = default;
};
struct ServerPlayerHash {
  std::size_t operator()(const ServerPlayer& k) const noexcept {
    return std::hash<std::int64_t>()(k.id) ^ (std::hash<std::int64_t>()(k.server) * 0x9e3779b97f4a7c15ULL);
  }
};
FifoCache<ServerPlayer, Clock::time_point, ServerPlayerHash> serverMisses(kPlayersKept);  // under Lock()
std::atomic<std::int64_t> missSeconds{kMissesKeptByDefault.count()};
std::function<Clock::time_point()> missClock;

Clock::time_point Now() { return missClock ? missClock() : Clock::now(); }

// Whether the id is kept as missing at `now`; the caller holds Lock(), either side.
bool KeptMissing(std::int64_t userId, Clock::time_point now, std::chrono::seconds keep) {
  if (keep <= std::chrono::seconds::zero()) return false;
  const Clock::time_point* at = misses.Find(userId);
  return at && now - *at < keep;
}

bool KeptMissingOn(std::int64_t server, std::int64_t userId, Clock::time_point now, std::chrono::seconds keep) {
  if (KeptMissing(userId, now, keep)) return true;
  if (keep <= std::chrono::seconds::zero()) return false;
  const Clock::time_point* at = serverMisses.Find({server, userId});
  return at && now - *at < keep;
}

// Keeps the ids as missing since `at`; the caller holds Lock() exclusively.
void KeepMissing(std::span<const std::int64_t> userIds, Clock::time_point at, std::chrono::seconds keep) {
  if (keep <= std::chrono::seconds::zero()) return;
  for (std::int64_t id : userIds) misses.Assign(id, at);
}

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

void KeepMissesFor(std::chrono::seconds span) { missSeconds = std::max<std::int64_t>(span.count(), 0); }
std::chrono::seconds MissesKeptFor() { return std::chrono::seconds(missSeconds.load()); }
void SetMissClockForTest(std::function<Clock::time_point()> now) { missClock = std::move(now); }

Result<PlayerRef> GetUser(std::int64_t userId) {
  const std::chrono::seconds keep = MissesKeptFor();
  const Clock::time_point now = Now();
  {
    std::shared_lock read(Lock());
    if (const PlayerRef* found = userInfo.Find(userId)) return *found;
    if (KeptMissing(userId, now, keep)) return nullptr;
  }
  if (userId == 0) return nullptr;
  auto scanned = ScanForUser(userId);
  if (!scanned) return scanned;
  PlayerRef user = std::move(*scanned);
  std::unique_lock write(Lock());
  if (!user) KeepMissing(std::span(&userId, 1), now, keep);
  else userInfo.Insert(userId, user);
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

Result<std::unordered_map<std::int64_t, PlayerRef>> FindUsers(const std::vector<std::int64_t>& userIds,
                                                              const orm::IdChunking& chunking) {
  const std::chrono::seconds keep = MissesKeptFor();
  const Clock::time_point now = Now();
  std::unordered_map<std::int64_t, PlayerRef> found;
  std::vector<std::int64_t> missing;
  {
    std::shared_lock read(Lock());
    for (std::int64_t id : userIds) {
      if (id == 0 || found.contains(id)) continue;
      if (const PlayerRef* cached = userInfo.Find(id)) found.emplace(id, *cached);
      else if (!KeptMissing(id, now, keep)) missing.push_back(id);
    }
  }
  missing = orm::DistinctIds(std::span<const std::int64_t>(missing));
  std::unordered_map<std::int64_t, PlayerRef> read;
  for (const auto& [server, db] : config::GDBGroup()) {
    if (missing.empty()) break;
    if (!db) continue;
    auto rows = player::AttrsByUserIds(db, missing, chunking);
    if (!rows) {
      log::Error("query user failed：{}", rows.error().message);
      return std::unexpected(rows.error());
    }
    for (auto& [id, row] : *rows) read.emplace(id, std::make_shared<const model::PlayerAttr>(std::move(row)));
    std::erase_if(missing, [&](std::int64_t id) { return read.contains(id); });
  }
  std::unique_lock write(Lock());
  for (auto& [id, user] : read) {
    found.emplace(id, user);
    userInfo.Insert(id, std::move(user));
  }
  KeepMissing(missing, now, keep);
  return found;
}

Result<std::unordered_map<std::int64_t, std::string>> GetNickNames(const std::vector<std::int64_t>& userIds,
                                                                   const orm::IdChunking& chunking) {
  auto users = FindUsers(userIds, chunking);
  if (!users) return std::unexpected(users.error());
  std::unordered_map<std::int64_t, std::string> nicks;
  nicks.reserve(users->size());
  for (const auto& [id, user] : *users) nicks.emplace(id, user->NickName);
  return nicks;
}

Result<std::vector<PlayerRef>> GetUsers(const std::vector<std::int64_t>& userIds, std::int64_t server,
                                        const orm::IdChunking& chunking) {
  std::vector<PlayerRef> result;
  if (userIds.empty()) return result;
  const std::chrono::seconds keep = MissesKeptFor();
  const Clock::time_point now = Now();
  std::vector<std::int64_t> toRead;
  {
    // Each player once, as those read are: an id the request names twice is answered once.
    std::unordered_set<std::int64_t> answered;
    std::shared_lock read(Lock());
    for (std::int64_t id : userIds) {
      if (const PlayerRef* cached = userInfo.Find(id)) {
        if (answered.insert(id).second) result.push_back(*cached);
      } else if (!KeptMissingOn(server, id, now, keep)) {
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
  std::vector<PlayerRef> read;
  if (rows) {
    read.reserve(rows->size());
    for (model::PlayerAttr& row : *rows) read.push_back(std::make_shared<const model::PlayerAttr>(std::move(row)));
  } else if (!orm::IsRecordNotFound(rows.error())) {
    log::Error("query user failed：{}", rows.error().message);
    return std::unexpected(rows.error());
  }
  {
    std::unordered_set<std::int64_t> found;
    for (const PlayerRef& r : read) found.insert(r->Playerid);
    std::unique_lock write(Lock());
    for (const PlayerRef& r : read) userInfo.Insert(r->Playerid, r);
    if (keep > std::chrono::seconds::zero())
      for (std::int64_t id : toRead)
        if (!found.contains(id)) serverMisses.Assign({server, id}, now);
  }
  result.insert(result.end(), read.begin(), read.end());
  return result;
}

}  // namespace plindor::data
