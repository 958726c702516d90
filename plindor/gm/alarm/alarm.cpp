/*
 * Answers one page of an alarm table as JSON, with a ban value added to every row. Both lists take
 * the same path: work out the page, narrow the query by the filters the request sets, count, read
 * the rows, group players by server and let BanStates look them up. That lookup crosses databases:
 * alarms come from config::DB, the players' accounts from each server's game database, the bans
 * through config::LDB. A count of zero ends early with ZeroPage, and a failed query ends the
 * request with an error instead of a partial list.
 */
#include "plindor/gm/alarm/alarm.hpp"

#include "plindor/config/db.hpp"
#include "plindor/forms/paging.hpp"
#include "plindor/gm/ranking/ranking.hpp"
#include "plindor/platform/orm/id_list.hpp"
#include "plindor/schema/account_shards.hpp"
#include "plindor/schema/model/game_alarm_combat_log.hpp"
#include "plindor/schema/model/game_data_alarm.hpp"
#include "plindor/schema/model/player_attr.hpp"
#include "plindor/schema/query/query.hpp"

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/value_from.hpp>

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace plindor::gm {

namespace {

using PlayersByServer = std::map<std::int64_t, std::set<std::int64_t>>;

// The answer for a count of zero: page, page size and total are passed as 0 whatever the request
// asked for, and no rows are attached.
utility::Response ZeroPage() {
  forms::ListRes res = forms::ListHead(0, 0, 0);
  return utility::Response{utility::kCodeOK, boost::json::value_from(std::move(res)), "OK", {}};
}

// The head gets the request's own Page and PerPage, which may be 0 when not sent, and separately
// size, the page size that CalculatePage settled on and the query used as its limit.
utility::Response PageAnswer(const forms::ListReq& req, std::int64_t total, std::int64_t size, boost::json::array rows) {
  forms::ListRes res = forms::ListHead(req.Page, req.PerPage, total, forms::Pager::kRoundUp, size);
  res.List = std::move(rows);
  return utility::Response{utility::kCodeOK, boost::json::value_from(std::move(res)), "OK", {}};
}

// Database errors are answered with the same code as bad input, with the error's own message as
// the text.
utility::Response QueryFailed(const Error& e) { return utility::Err(utility::kCodeBadInput, e.message, e); }

// The ban of each player's account, by player id; players, attribute rows or accounts not found
// are missing (not banned). Servers without a game database are skipped.
Result<std::map<std::int64_t, std::int32_t>> BanStates(const PlayersByServer& players) {
  // Keyed by account because AccountBans answers by account; the last loop uses it to get back
  // from an account to its player.
  std::map<std::int64_t, std::int64_t> player_of_account;
  for (const auto& [server, ids] : players) {
    if (ids.empty() || server < 1 || server > INT32_MAX) continue;
    orm::HandlePtr gdb = config::GDB(server);
    if (!gdb) continue;
    auto q = query::Use(gdb);
    auto t = q.PlayerAttr();
    auto read = orm::ForEachIdChunk(std::vector<std::int64_t>(ids.begin(), ids.end()),
                                    [&](const std::vector<std::int64_t>& chunk) -> Result<void> {
      auto rows = t.Where(t.Playerid.In(chunk)).Find();
      if (!rows) return std::unexpected(rows.error());
      for (const model::PlayerAttr& a : *rows) player_of_account[a.AccID] = a.Playerid;
      return {};
    });
    // A failed read ends the whole lookup, since leaving the server out would show its players as
    // not banned.
    if (!read) return std::unexpected(read.error());
  }
  std::map<std::int64_t, std::int32_t> out;
  if (player_of_account.empty()) return out;
  std::vector<std::int64_t> accounts;
  for (const auto& [acc, player] : player_of_account) accounts.push_back(acc);
  auto bans = schema::AccountBans(orm::DB(config::LDB()), accounts);
  if (!bans) return std::unexpected(bans.error());
  for (const auto& [acc, ban] : *bans) {
    auto it = player_of_account.find(acc);
    if (it != player_of_account.end()) out[it->second] = ban;
  }
  return out;
}

// Turns the gaps that BanStates leaves into 0, so that every row carries a ban number.
std::int32_t BanOf(const std::map<std::int64_t, std::int32_t>& bans, std::int64_t player) {
  auto it = bans.find(player);
  return it == bans.end() ? 0 : it->second;
}

}  // namespace

utility::Response AlarmGameDataList(const forms::AlarmGameDataListReq& req) {
  auto page = forms::CalculatePage(req.Page, req.PerPage, "pageSize");
  if (!page) return utility::Err(utility::kCodeBadInput, page.error().message);
  // The range test comes first, so GDB is asked only for ids from 1 to INT32_MAX. A server without
  // a game database is refused here, while BanStates would just skip it.
  if (req.ServerId < 1 || req.ServerId > INT32_MAX || !config::GDB(req.ServerId))
    return utility::Err(utility::kCodeBadInput, std::string(kNoValidServer));
  auto q = query::Use(config::DB());
  auto t = q.GameDataAlarm();
  orm::Do<model::GameDataAlarm> sel = t.Where(t.ServerID.Eq(req.ServerId));
  if (req.PlayerId != 0) sel = sel.Where(t.PlayerID.Eq(req.PlayerId));
  if (req.CreatedAt && req.CreatedAt->size() == 2)
    sel = sel.Where(t.CreatedAt.Between(orm::Time::FromUnix((*req.CreatedAt)[0]), orm::Time::FromUnix((*req.CreatedAt)[1])));

  // Counted before limit and offset are added, so the total covers all matching alarms and not
  // just this page.
  auto total = sel.Count();
  if (!total) return QueryFailed(total.error());
  if (*total == 0) return ZeroPage();
  // The id breaks ties of one second, so that a page walk shows every alarm once.
  auto rows = sel.Order(t.CreatedAt.Desc(), t.ID.Desc()).Limit(page->PerPage).Offset(page->Offset).Find();
  if (!rows) return QueryFailed(rows.error());

  PlayersByServer players;
  // The query is bound to one server, so all players go under it. The set drops repeats: a player
  // with five alarms on the page is looked up once.
  for (const model::GameDataAlarm& r : *rows) players[req.ServerId].insert(r.PlayerID);
  auto bans = BanStates(players);
  if (!bans) return QueryFailed(bans.error());

  boost::json::array list;
  for (const model::GameDataAlarm& r : *rows)
    list.push_back(boost::json::object{
        {"id", r.ID},
        {"playerId", r.PlayerID},
        {"attrs", r.Attrs},
        {"serverId", r.ServerID},
        {"msg", r.Msg},
        {"time", r.Time},
        {"module", r.Module},
        {"createdAt", r.CreatedAt.Rfc3339()},
        {"ban", BanOf(*bans, r.PlayerID)},
    });
  return PageAnswer(req, *total, page->PerPage, std::move(list));
}

utility::Response AlarmCheatingList(const forms::AlarmCheatingReq& req) {
  auto page = forms::CalculatePage(req.Page, req.PerPage, "pageSize");
  if (!page) return utility::Err(utility::kCodeBadInput, page.error().message);
  auto q = query::Use(config::DB());
  auto t = q.GameAlarmCombatLog();
  orm::Do<model::GameAlarmCombatLog> sel = t;
  // Checked before the server filter is built; 0 fits the range and then means no server filter.
  if (!std::in_range<std::int32_t>(req.ServerId)) return utility::Err(utility::kCodeBadInput, "server_id超出范围");
  if (req.ServerId != 0) sel = sel.Where(t.ServerID.Eq(req.ServerId));
  if (req.PlayerId != 0) sel = sel.Where(t.PlayerID.Eq(req.PlayerId));
  if (req.YearMonth != 0) sel = sel.Where(t.YearMonth.Eq(std::to_string(req.YearMonth)));
  // Only the first two values are used, passed as decimal text like YearMonth above; a shorter or
  // absent list adds no filter.
  if (req.OriginTime && req.OriginTime->size() >= 2)
    sel = sel.Where(t.OriginTime.Between(std::to_string((*req.OriginTime)[0]), std::to_string((*req.OriginTime)[1])));
  // A lower bound, unlike the id filters above: 3 keeps the rows with a ratio of 3 or more.
  if (req.Ratio != 0) sel = sel.Where(t.Ratio.Gte(req.Ratio));

  auto total = sel.Count();
  if (!total) return QueryFailed(total.error());
  if (*total == 0) return ZeroPage();
  // The id settles the order of rows with equal OriginTime, which the database could otherwise
  // return differently from page to page.
  auto rows = sel.Order(t.OriginTime.Desc(), t.ID.Desc()).Limit(page->PerPage).Offset(page->Offset).Find();
  if (!rows) return QueryFailed(rows.error());

  // One server per player, from the whole table.
  auto pairs = t.Distinct(t.PlayerID, t.ServerID).Find();
  if (!pairs) return QueryFailed(pairs.error());
  std::set<std::int64_t> seen;
  PlayersByServer players;
  // The insert succeeds only the first time a player turns up. With the pairs (7, 1) and (7, 2) in
  // that order, player 7 is looked up on server 1 alone, and that result serves all of the
  // player's rows.
  for (const model::GameAlarmCombatLog& s : *pairs)
    if (seen.insert(s.PlayerID).second) players[s.ServerID].insert(s.PlayerID);
  auto bans = BanStates(players);
  if (!bans) return QueryFailed(bans.error());

  boost::json::array list;
  for (const model::GameAlarmCombatLog& r : *rows)
    list.push_back(boost::json::object{
        {"id", r.ID},
        {"origin_id", r.OriginID},
        {"origin_time", r.OriginTime},
        {"year_month", r.YearMonth},
        {"player_id", r.PlayerID},
        {"server_id", r.ServerID},
        {"dps", r.Dps},
        {"rate", r.Rate},
        {"valuation", r.Valuation},
        {"damage", r.Damage},
        {"ratio", r.Ratio},
        {"role_info", r.RoleInfo},
        {"alarm_data", r.AlarmData},
        {"ban", BanOf(*bans, r.PlayerID)},
    });
  return PageAnswer(req, *total, page->PerPage, std::move(list));
}

}  // namespace plindor::gm
