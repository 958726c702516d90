/*
 * Finds players by walking the game databases in the group's order and taking the first match. The
 * single look-ups pass a finder to ScanGameDatabases and put its answer through Found, which turns
 * an empty result into the user-not-found failure. GetDBsByUserIds makes the same walk itself,
 * with batched queries over a shrinking list of ids. Account rows come from the login database
 * instead, and role ids are decoded from their decimal digits without a query.
 */
#include "plindor/utility/player/player.hpp"

#include "plindor/config/db.hpp"
#include "plindor/platform/log/log.hpp"
#include "plindor/platform/orm/id_list.hpp"
#include "plindor/platform/orm/record_json.hpp"
#include "plindor/platform/orm/scan.hpp"
#include "plindor/platform/json/write.hpp"
#include "plindor/schema/model/routing.hpp"
#include "plindor/schema/query/query.hpp"

#include <boost/describe/class.hpp>

#include <algorithm>

namespace plindor::player {

namespace {

// Row shape for the batched look-up, which needs these two columns and not whole attribute rows.
struct PlayerLine {
  std::int64_t playerid = 0;
  std::int32_t line = 0;
};
BOOST_DESCRIBE_STRUCT(PlayerLine, (), (playerid, line))

// The first row the database returns for the condition, in no particular order.
Result<model::PlayerAttr> AnyRowOfPlayer(const orm::HandlePtr& db, std::int64_t userId) {
  auto t = query::Use(db).PlayerAttr();
  return t.Where(t.Playerid.Eq(userId)).Take();
}

Result<model::PlayerAttr> Found(Result<std::optional<model::PlayerAttr>> scanned) {
  if (!scanned) return std::unexpected(scanned.error());
  if (!*scanned) return Fail(std::string(kUserNotFound));
  return std::move(**scanned);
}

Result<model::PlayerAttr> AttrOfUser(std::int64_t userId) {
  return Found(ScanGameDatabases([userId](int, const orm::HandlePtr& db) { return AnyRowOfPlayer(db, userId); }));
}

}  // namespace

Result<std::optional<model::PlayerAttr>> ScanGameDatabases(const AttrFinder& find) {
  for (const auto& [server, db] : config::GDBGroup()) {
    // A game database without a handle is passed over as if it held nobody.
    if (!db) continue;
    auto row = find(server, db);
    if (row) return std::optional<model::PlayerAttr>(std::move(*row));
    // Going on after another error could answer from a later database, or report a player missing
    // whose database merely failed.
    if (!orm::IsRecordNotFound(row.error())) return std::unexpected(row.error());
  }
  return std::optional<model::PlayerAttr>();
}

Result<std::int32_t> GetServerIDByUserId(std::int64_t userId) {
  auto row = Found(ScanGameDatabases([userId](int server, const orm::HandlePtr& db) {
    log::Warn("GetDBByUserId DB:{}", server);
    auto found = AnyRowOfPlayer(db, userId);
    log::Warn("GetDBByUserId models:{}", found ? json::Serialize(orm::ToJson(*found)) : std::string("<nil>"));
    return found;
  }));
  if (!row) return std::unexpected(row.error());
  // The answer is the row's Line, not the number of the database the row was found in; that number
  // is only logged.
  return row->Line;
}

Result<std::int64_t> GetDBByUserId(std::int64_t userId) {
  auto server = GetServerIDByUserId(userId);
  if (!server) return std::unexpected(server.error());
  if (*server > 0) return *server;
  return Fail(std::string(kUserNotFound));
}

// Each id gets exactly one entry. For ids 7, 8 and 9 with 7 in the first database, the second is
// asked for 8 and 9 only; should that query fail, those two get its error and 7 keeps its answer.
std::unordered_map<std::int64_t, Result<std::int64_t>> GetDBsByUserIds(const std::vector<std::int64_t>& userIds) {
  std::unordered_map<std::int64_t, Result<std::int64_t>> out;
  std::vector<std::int64_t> missing = orm::DistinctIds(std::span<const std::int64_t>(userIds));
  auto server = [](std::int32_t line) -> Result<std::int64_t> {
    if (line > 0) return line;
    return Fail(std::string(kUserNotFound));
  };
  for (const auto& [number, db] : config::GDBGroup()) {
    if (missing.empty()) break;
    if (!db) continue;
    auto t = query::Use(db).PlayerAttr();
    auto read = orm::ForEachIdChunk(missing, [&](const std::vector<std::int64_t>& chunk) -> Result<void> {
      std::vector<PlayerLine> rows;
      auto r = t.Select(t.Playerid, orm::Expr(orm::QuoteIdent("line"))).Where(t.Playerid.In(chunk)).Scan(rows);
      // emplace keeps the first row of a player who has several. A line of 0 or less is entered as
      // a failure, so that player also leaves the missing list and later databases are not asked,
      // as in the single look-up.
      for (const PlayerLine& row : rows) out.emplace(row.playerid, server(row.line));
      return r;
    });
    if (!read) {
      // Ids answered by an earlier chunk of this database keep their answer, since emplace does
      // not overwrite.
      for (std::int64_t id : missing) out.emplace(id, std::unexpected(read.error()));
      return out;
    }
    std::erase_if(missing, [&](std::int64_t id) { return out.contains(id); });
  }
  for (std::int64_t id : missing) out.emplace(id, Fail(std::string(kUserNotFound)));
  return out;
}

std::int64_t GetDBByPlayerAttr(const model::PlayerAttr& attr) { return attr.Line; }

Result<std::unordered_map<std::int64_t, model::PlayerAttr>> AttrsByUserIds(const orm::HandlePtr& db,
                                                                          const std::vector<std::int64_t>& userIds,
                                                                          const orm::IdChunking& chunking) {
  std::unordered_map<std::int64_t, model::PlayerAttr> out;
  std::vector<std::int64_t> ids = userIds;
  std::erase(ids, 0);
  if (ids.empty()) return out;
  auto t = query::Use(db).PlayerAttr();
  auto read = orm::ForEachIdChunk(ids, [&](const std::vector<std::int64_t>& chunk) -> Result<void> {
    std::vector<model::PlayerAttr> rows;
    if (auto r = t.Where(t.Playerid.In(chunk)).Order(t.ID).Scan(rows); !r) return r;
    // try_emplace keeps the row of lowest id.
    for (model::PlayerAttr& row : rows) out.try_emplace(row.Playerid, std::move(row));
    return {};
  }, chunking);
  if (!read) return std::unexpected(read.error());
  return out;
}

Result<model::PlayerAttr> GetAttrByUserId(std::int64_t userId) { return AttrOfUser(userId); }

Result<std::int64_t> GetAccIDByUserId(std::int64_t userId) {
  auto row = AttrOfUser(userId);
  if (!row) return std::unexpected(row.error());
  return row->AccID;
}

Result<std::int64_t> GetAccIDByOpenId(const std::string& openId) {
  auto row = Found(ScanGameDatabases([&openId](int, const orm::HandlePtr& db) {
    auto t = query::Use(db).PlayerAttr();
    return t.Where(t.OpenID.Eq(openId)).Take();
  }));
  if (!row) return std::unexpected(row.error());
  return row->AccID;
}

Result<model::UserAccount> GetAccountByAccId(std::int64_t accId) {
  orm::HandlePtr login = config::LDB();
  if (!login) return Fail("login database is not open");
  model::UserAccount account;
  // The scope picks the account table from accId; the condition then finds the row in it.
  auto read = orm::DB(login).Scopes(model::UserAccountTable(account, accId)).Where("accId = ?", accId).Take(account);
  if (!read) {
    // Only an absent row becomes the account-not-found text; other errors pass through, so a
    // failed query is not taken for a missing account.
    if (orm::IsRecordNotFound(read.error())) return Fail(std::string(kAccountNotFound));
    return std::unexpected(read.error());
  }
  return account;
}

// The length of the id decides the layout: 123456789 gives Type 1, Evolution 5, Level 678 and
// Break 9, while 1234567890 gives Type 12, Evolution 6, Level 789 and Break 0. The three digits
// after the type are not read.
std::optional<RoleData> GetRoleData(std::int64_t id) {
  std::string text = std::to_string(id);
  // Right only for text made of digits, which the id > 0 tests ensure before each call.
  auto digits = [&text](std::size_t from, std::size_t count) {
    std::int64_t v = 0;
    for (char c : text.substr(from, count)) v = v * 10 + (c - '0');
    return v;
  };
  RoleData role{.ID = id};
  // A negative id has a sign where a digit belongs: no role.
  if (id > 0 && text.size() == 9) {
    role.Type = digits(0, 1);
    role.Evolution = digits(4, 1);
    role.Level = digits(5, 3);
  } else if (id > 0 && text.size() == 10) {
    role.Type = digits(0, 2);
    role.Evolution = digits(5, 1);
    role.Level = digits(6, 3);
  } else {
    log::Warn("GetRoleData role = nil, id:{}", id);
    return std::nullopt;
  }
  role.Break = id % 10;
  return role;
}

}  // namespace plindor::player
