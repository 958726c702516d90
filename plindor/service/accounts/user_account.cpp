/*
 * Answers questions about players from three sources: player rows in the game databases, account
 * rows reached through config::LDB, and channel rows in the back-end database. List pages through
 * one server, Search gathers one account's rows across the configured game databases, and Get
 * shows the account behind one player. List and Search read into PlayerRow, look up the bans of
 * those rows' accounts, and build their JSON with the same helpers. List lets the database cut the
 * page unless a channel is asked for; then ordering and cutting happen in memory.
 */
#include "plindor/service/accounts/user_account.hpp"

#include "plindor/config/db.hpp"
#include "plindor/forms/paging.hpp"
#include "plindor/platform/json/write.hpp"
#include "plindor/platform/log/log.hpp"
#include "plindor/platform/orm/id_list.hpp"
#include "plindor/platform/orm/record_json.hpp"
#include "plindor/schema/model/player_attr.hpp"
#include "plindor/schema/model/player_channel.hpp"
#include "plindor/schema/model/player_material.hpp"
#include "plindor/schema/query/query.hpp"
#include "plindor/service/core/channel.hpp"
#include "plindor/service/core/server_option.hpp"
#include "plindor/service/core/user_envelope.hpp"
#include "plindor/utility/player/player.hpp"

#include <boost/describe/class.hpp>
#include <boost/json/object.hpp>
#include <boost/json/value_from.hpp>

#include <algorithm>
#include <functional>
#include <map>
#include <utility>

namespace plindor::service {

namespace {

// The player_attr columns a player row shows, named as the table spells them.
struct PlayerRow {
  std::int64_t id = 0;
  std::int64_t playerid = 0;
  std::int64_t accId = 0;
  std::int32_t level = 0;
  std::int64_t exp = 0;
  std::int32_t stamina = 0;
  std::int64_t lastlogintick = 0;
  std::int64_t lastlogouttick = 0;
  std::string lastChapter;
  std::int64_t lastStamTick = 0;
  std::string location;
  std::string openId;
  std::string nickName;
  std::string imgUrl;
  std::int32_t serverId = 0;
  orm::Time create_time;
  std::int32_t ban = 0;
};
// Boost.Describe exposes just the members named here, so a field added to PlayerRow must be added
// to this list as well.
BOOST_DESCRIBE_STRUCT(PlayerRow, (), (id, playerid, accId, level, exp, stamina, lastlogintick, lastlogouttick,
                                      lastChapter, lastStamTick, location, openId, nickName, imgUrl, serverId,
                                      create_time, ban))

// What the channel path reads first to order and cut the page: the row id and the sort keys.
struct RowKey {
  std::int64_t id = 0;
  orm::Time create_time;
};
BOOST_DESCRIBE_STRUCT(RowKey, (), (id, create_time))

using PlayerStatement = orm::Do<model::PlayerAttr>;

// The bans of the rows' accounts: the account tables are listed once per answer.
Result<std::map<std::int64_t, std::int32_t>> AccountBansOf(const std::vector<PlayerRow>& rows) {
  orm::HandlePtr ldb = config::LDB();
  // Without this database, or without rows, the map is empty and PlayerJson falls back to the ban
  // on the player's own row.
  if (!ldb || rows.empty()) return std::map<std::int64_t, std::int32_t>{};
  auto tables = UserAccount.GetAccTables();
  if (!tables) return std::unexpected(tables.error());
  std::vector<std::int64_t> accs;
  for (const PlayerRow& r : rows) accs.push_back(r.accId);
  return schema::ListedAccountBans(orm::DB(ldb), *tables, std::move(accs), kIdBatch);
}

// ban shows the account's value where bans has one and the row's value otherwise; singleBan is the
// row's value in either case. With account 12 at 1 in bans and a row at 0, the answer has ban 1
// and singleBan 0.
boost::json::object PlayerJson(const PlayerRow& r, const std::map<std::int64_t, std::int32_t>& bans) {
  auto ban = bans.find(r.accId);
  return {{"id", r.id},
          {"playerid", r.playerid},
          {"level", r.level},
          {"exp", r.exp},
          {"stamina", r.stamina},
          {"lastlogintick", r.lastlogintick},
          {"lastlogouttick", r.lastlogouttick},
          {"lastChapter", r.lastChapter},
          {"lastStamTick", r.lastStamTick},
          {"location", r.location},
          {"openId", r.openId},
          {"nickName", r.nickName},
          {"imgUrl", r.imgUrl},
          {"serverId", r.serverId},
          {"accId", r.accId},
          {"create_time", r.create_time.Rfc3339()},
          {"createtime", r.create_time.Unix()},
          {"ban", ban == bans.end() ? r.ban : ban->second},
          {"singleBan", r.ban},
          {"account", ""}};
}

struct SortKey {
  bool by_time = false;
  bool descending = false;
};

// The sorter through the whitelist of the two columns it may name; no entry at all: id descending.
std::vector<SortKey> SortKeys(const std::vector<forms::SorterModel>& sorter) {
  if (sorter.empty()) return {{.by_time = false, .descending = true}};
  std::vector<SortKey> keys;
  // A field outside the two names is dropped, so request text never becomes a column name. A
  // sorter holding nothing but such fields yields no keys.
  for (const forms::SorterModel& s : sorter) {
    if (s.Field == "id") keys.push_back({.by_time = false, .descending = s.Descending()});
    else if (s.Field == "createtime") keys.push_back({.by_time = true, .descending = s.Descending()});
  }
  return keys;
}

template <class T>
PlayerStatement Ordered(PlayerStatement s, const T& t, const std::vector<SortKey>& keys) {
  for (const SortKey& k : keys) {
    orm::Expr column = k.by_time ? orm::Expr(t.CreateTime) : orm::Expr(t.ID);
    s = s.Order(k.descending ? column.Desc() : column);
  }
  return s;
}

// The same order in memory; ties end in id order so a page cut is stable.
bool KeyBefore(const RowKey& a, const RowKey& b, const std::vector<SortKey>& keys) {
  // The first key that differs decides. With creation time descending the newer row goes first;
  // rows 7 and 9 created in the same microsecond tie there and end up as 7, 9.
  for (const SortKey& k : keys) {
    std::int64_t x = k.by_time ? a.create_time.UnixMicro() : a.id;
    std::int64_t y = k.by_time ? b.create_time.UnixMicro() : b.id;
    if (x != y) return k.descending ? x > y : x < y;
  }
  return a.id < b.id;
}

// Collects the players of the channels the filter accepts, each id once: 7, 3, 7 becomes 3, 7. The
// sort is needed because std::unique removes neighbours only. Without repeats, no player is asked
// for in two batches.
template <class T>
Result<std::vector<std::int64_t>> ChannelPlayerIds(const T& channels, const ChannelFilter& filter) {
  std::vector<std::int64_t> ids;
  if (auto r = filter.Apply(orm::Do<model::PlayerChannel>(channels), channels.ChannelID).Pluck(channels.Playerid, ids);
      !r)
    return std::unexpected(r.error());
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  return ids;
}

template <class Fn>
Result<void> ForEachBatch(const std::vector<std::int64_t>& ids, Fn&& fn) {
  return orm::ForEachIdChunk(ids, std::forward<Fn>(fn), {.per_statement = kIdBatch});
}

// total counts the matches before the page is cut; rows holds the requested page.
struct ListPage {
  std::int64_t total = 0;
  std::vector<PlayerRow> rows;
};

// With a channel: the channel's players first, so that both the count and the page hold only the
// channel's players who pass the other filters.
template <class T>
Result<ListPage> ChannelPage(const PlayerStatement& s, const T& t, const std::vector<std::int64_t>& channel_ids,
                             const std::vector<SortKey>& keys, const forms::Paging& p) {
  // This first pass reads the id and creation time alone, since the whole set must be in memory to
  // be ordered across batches. Full rows are read afterwards, for the page only.
  std::vector<RowKey> all;
  auto keyed = ForEachBatch(channel_ids, [&](const std::vector<std::int64_t>& batch) -> Result<void> {
    std::vector<RowKey> part;
    if (auto r = s.Where(t.Playerid.In(batch)).Select(t.ID, t.CreateTime).Scan(part); !r) return r;
    all.insert(all.end(), part.begin(), part.end());
    return {};
  });
  if (!keyed) return std::unexpected(keyed.error());
  // A joined table with two rows of a player must not list the player twice.
  std::sort(all.begin(), all.end(), [](const RowKey& a, const RowKey& b) { return a.id < b.id; });
  all.erase(std::unique(all.begin(), all.end(), [](const RowKey& a, const RowKey& b) { return a.id == b.id; }),
            all.end());
  // The sort by id above only brought repeats together; this one sets the page's order. The total
  // below is taken after the repeats are gone, so it counts distinct rows.
  std::sort(all.begin(), all.end(), [&](const RowKey& a, const RowKey& b) { return KeyBefore(a, b, keys); });

  ListPage page{.total = static_cast<std::int64_t>(all.size())};
  std::vector<std::int64_t> ids;
  forms::PageSpan span = forms::PageRange(p, all.size());
  for (std::size_t i = span.First; i < span.Last; ++i) ids.push_back(all[i].id);
  // Batches do not return rows in page order, so rows are kept by id and put back in order from
  // ids. try_emplace keeps the first copy when a join yields a row twice.
  std::map<std::int64_t, PlayerRow> by_id;
  auto read = ForEachBatch(ids, [&](const std::vector<std::int64_t>& batch) -> Result<void> {
    std::vector<PlayerRow> part;
    if (auto r = s.Where(t.ID.In(batch)).Select(t.ALL).Scan(part); !r) return r;
    for (PlayerRow& row : part) by_id.try_emplace(row.id, std::move(row));
    return {};
  });
  if (!read) return std::unexpected(read.error());
  // A row that vanished or stopped matching between the two reads is passed over, so the page may
  // hold fewer rows than were cut.
  for (std::int64_t id : ids)
    if (auto it = by_id.find(id); it != by_id.end()) page.rows.push_back(std::move(it->second));
  return page;
}

}  // namespace

// Shared ending of List and Search. An empty list leaves res.List at its default value instead of
// assigning an empty array.
utility::Response PlayerPage(const forms::Paging& p, std::int64_t total, boost::json::array list) {
  auto res = forms::ListHead<forms::UserAccountListRes>(p, total);
  if (!list.empty()) res.List = std::move(list);
  return Ok("OK", boost::json::value_from(std::move(res)));
}

// A missing handle gives an empty list and no error, while a failed lookup is logged and returned.
Result<std::vector<std::string>> sUserAccount::GetAccTables() const {
  orm::HandlePtr ldb = config::LDB();
  if (!ldb) return std::vector<std::string>{};
  auto tables = schema::AccountTables(orm::DB(ldb));
  if (!tables) {
    log::Warn("service.GetAcc err:{}", tables.error().message);
    return std::unexpected(tables.error());
  }
  std::string names;
  for (const std::string& t : *tables) names += (names.empty() ? "" : " ") + t;
  log::Warn("service.GetAccTables tables:[{}]", names);
  return std::move(*tables);
}

// The result has two layers: an error means the lookup failed, and an empty optional means there
// is no account to show or no handle to ask.
Result<std::optional<schema::ListedAccount>> sUserAccount::GetAcc(std::int64_t acc_id) const {
  orm::HandlePtr ldb = config::LDB();
  if (!ldb) return std::optional<schema::ListedAccount>();
  auto found = schema::FindListedAccount(orm::DB(ldb), acc_id);
  if (!found) {
    log::Warn("service.GetAcc err:{}", found.error().message);
    return std::unexpected(found.error());
  }
  return std::move(*found);
}

// The server comes first, because the account id is read from that server's player row. A player
// without a row yields 0 and not an error, so a caller must test for 0.
Result<std::int64_t> sUserAccount::GetAccIdByPlayerId(std::int64_t player_id) const {
  auto server = player::GetDBByUserId(player_id);
  if (!server) return std::unexpected(server.error());
  log::Warn("GetAccIdByPlayerId DB:{}", *server);
  orm::HandlePtr gdb = config::GDB(*server);
  if (!gdb) return Fail(std::string(kNoGameDatabase));
  auto t = query::Use(gdb).PlayerAttr();
  std::vector<std::int64_t> accs;
  if (auto r = t.Where(t.Playerid.Eq(player_id)).Limit(1).Pluck(t.AccID, accs); !r) return std::unexpected(r.error());
  return accs.empty() ? 0 : accs.front();
}

// The lookups depend on each other: the player id gives the server, the server's row gives the
// account id and the player's own ban, and the account id gives the account.
utility::Response sUserAccount::Get(const http::Context*, std::int64_t player_id) const {
  auto server = player::GetDBByUserId(player_id);
  if (!server) return utility::Err(utility::kCodeBadInput, "GetDBByUserId err", server.error());
  orm::HandlePtr gdb = config::GDB(*server);
  // A server number without a configured game database is a bad choice, not a crash.
  if (!gdb) return utility::Err(utility::kCodeBadInput, std::string(kNoGameDatabase));
  auto t = query::Use(gdb).PlayerAttr();
  auto rows = t.Where(t.Playerid.Eq(player_id)).Limit(1).Find();
  if (!rows) return utility::Err(utility::kCodeBadInput, "查询出错", rows.error());
  if (rows->empty()) return utility::Err(utility::kCodeBadInput, "查询出错 models != nil");
  const model::PlayerAttr& attr = rows->front();

  boost::json::object view;
  // The credential columns are json:- on the record, so they never reach the view.
  auto found = GetAcc(attr.AccID);
  if (!found) return utility::Err(utility::kCodeBadInput, "查询出错 account", found.error());
  if (*found) view = orm::ToJson((*found)->account).as_object();
  // These fields are set after the account's columns, so they win over a column of the same name.
  // Without an account they are the whole view.
  view["banReason"] = "";
  view["payOffReason"] = "";
  view["singleBan"] = attr.Ban;
  view["singleBanReason"] = "";
  view["chatBan"] = 0;
  view["chatBanReason"] = "";
  view["chatBanDeadlineTime"] = 0;
  return Ok("OK", std::move(view));
}

utility::Response sUserAccount::List(const http::Context*, const forms::UserAccountListReq& req) const {
  auto checked = forms::CalculatePage(req.Page, req.PerPage, "pageSize");
  if (!checked) return utility::Err(utility::kCodeBadInput, checked.error().message);
  const forms::Paging& p = *checked;
  if (req.ServerId < 1) return utility::Err(utility::kCodeBadInput, "必须选择一个有效的区服");
  orm::HandlePtr gdb = config::GDB(req.ServerId);
  if (!gdb) return utility::Err(utility::kCodeBadInput, std::string(kNoGameDatabase));

  // These columns hold 32 bits: a bound beyond them is refused, not wrapped into another range.
  for (const auto& [range, key] : {std::pair{&req.DiamondBetween, "diamond"}, {&req.LevelBetween, "level"},
                                   {&req.StaminaBetween, "stamina"}})
    if (!std::ranges::all_of(*range, [](std::int64_t v) { return std::in_range<std::int32_t>(v); }))
      return utility::Err(utility::kCodeBadInput, std::string(key) + "超出范围");

  auto q = query::Use(gdb);
  auto t = q.PlayerAttr();
  auto m = q.PlayerMaterial();
  PlayerStatement s = t;
  // A range counts only with exactly two bounds; another size sets no condition. The second table
  // is joined only when one of its columns is filtered. A player without a row there has NULL in
  // them, and BETWEEN is not true for NULL, so the filter leaves that player out.
  bool diamond = req.DiamondBetween.size() == 2, coin = req.CoinBetween.size() == 2;
  if (diamond || coin) s = s.LeftJoin(m, t.Playerid.EqCol(m.Playerid));
  if (diamond)
    s = s.Where(m.Diamond.Between(req.DiamondBetween[0], req.DiamondBetween[1]));
  if (coin) s = s.Where(m.Coin.Between(req.CoinBetween[0], req.CoinBetween[1]));
  if (req.LevelBetween.size() == 2)
    s = s.Where(t.Level.Between(req.LevelBetween[0], req.LevelBetween[1]));
  if (req.StaminaBetween.size() == 2)
    s = s.Where(t.Stamina.Between(req.StaminaBetween[0], req.StaminaBetween[1]));
  if (req.Createtime && req.Createtime->size() == 2)
    s = s.Where(t.CreateTime.Between(orm::Time::FromUnix((*req.Createtime)[0]), orm::Time::FromUnix((*req.Createtime)[1])));
  if (req.Id > 0) s = s.Where(t.Playerid.Eq(req.Id));
  // The nickname may match anywhere in the column; the open id gets no wildcards added here.
  if (!req.Nickname.empty()) s = s.Where(t.NickName.Like("%" + req.Nickname + "%"));
  if (!req.OpenId.empty()) s = s.Where(t.OpenID.Like(req.OpenId));

  std::vector<SortKey> keys = SortKeys(req.Sorter);
  ListPage page;
  if (req.ChannelId.empty()) {
    // Counted before ordering and cutting, so the total covers all matches. With none, the row
    // query is skipped.
    auto total = s.Count();
    if (!total) return utility::Err(utility::kCodeBadInput, "查询出错 count", total.error());
    page.total = *total;
    if (page.total > 0) {
      auto r = Ordered(s, t, keys).Select(t.ALL).Offset(p.Offset).Limit(p.PerPage).Scan(page.rows);
      if (!r) return utility::Err(utility::kCodeBadInput, "查询出错 lists", r.error());
    }
  } else {
    // Channel rows come through config::DB and player rows through gdb, so the two are matched by
    // a list of ids and not by a join.
    auto channels = query::Use(config::DB()).PlayerChannel();
    auto channel = Channel.Filter(req.ChannelId);
    if (!channel) return utility::Err(utility::kCodeBadInput, "查询出错 channel", channel.error());
    auto ids = ChannelPlayerIds(channels, *channel);
    if (!ids) return utility::Err(utility::kCodeBadInput, "Pluck count", ids.error());
    auto cut = ChannelPage(s, t, *ids, keys, p);
    if (!cut) return utility::Err(utility::kCodeBadInput, "查询出错 lists", cut.error());
    page = std::move(*cut);
  }

  // Looked up after the cut, so only accounts on this page are asked for.
  auto bans = AccountBansOf(page.rows);
  if (!bans) return utility::Err(utility::kCodeBadInput, "查询出错 account", bans.error());
  boost::json::array list;
  for (const PlayerRow& r : page.rows) list.push_back(PlayerJson(r, *bans));
  return PlayerPage(p, page.total, std::move(list));
}

utility::Response sUserAccount::Search(const http::Context*, std::int64_t page, std::int64_t page_size,
                                       std::int64_t player_id, const std::string& open_id,
                                       std::int64_t acc_id) const {
  auto checked = forms::CalculatePage(page, page_size, "pageSize");
  if (!checked) return utility::Err(utility::kCodeBadInput, checked.error().message);
  const forms::Paging& p = *checked;
  // With nothing to search by, the answer is a plain OK without a list, the same as when no
  // account is found below.
  if (player_id <= 0 && open_id.empty() && acc_id <= 0) return Ok("OK");
  if (player_id > 0) {
    auto found = player::GetAccIDByUserId(player_id);
    if (!found) return utility::Err(utility::kCodeBadInput, found.error().message);
    // A lookup that finds nothing leaves acc_id as it was, and a later identifier wins. If the
    // player gives account 12 and the open id gives 30, 30 is searched; if the open id gives 0, it
    // stays 12.
    if (*found > 0) acc_id = *found;
  }
  if (!open_id.empty()) {
    auto found = player::GetAccIDByOpenId(open_id);
    if (!found) return utility::Err(utility::kCodeBadInput, found.error().message);
    if (*found > 0) acc_id = *found;
  }
  if (acc_id <= 0) return Ok("OK");

  std::vector<PlayerRow> rows;
  std::vector<std::string> server_names;
  for (const auto& [server, gdb] : config::GDBGroup()) {
    // A server without a handle is passed over, whereas a failed query ends the whole search.
    if (!gdb) continue;
    auto t = query::Use(gdb).PlayerAttr();
    std::vector<PlayerRow> first;
    // Ordering by id before Limit(1) makes the choice steady when an account has several rows on
    // one server: the lowest id is taken.
    if (auto r = PlayerStatement(t).Where(t.AccID.Eq(acc_id)).Order(t.ID).Limit(1).Scan(first); !r)
      return utility::Err(utility::kCodeBadInput, "查询出错 First", r.error());
    if (first.empty()) continue;
    rows.push_back(std::move(first.front()));
    // Pushed in step with rows, so index i below finds the server name that belongs to rows[i].
    server_names.push_back(ServerOption.GetName(server).value_or("未知"));
  }

  auto bans = AccountBansOf(rows);
  if (!bans) return utility::Err(utility::kCodeBadInput, "查询出错 account", bans.error());
  boost::json::array list;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    boost::json::object row = PlayerJson(rows[i], *bans);
    row["serverName"] = server_names[i];
    list.push_back(std::move(row));
  }
  return PlayerPage(p, static_cast<std::int64_t>(rows.size()), std::move(list));
}

}  // namespace plindor::service
