// The recharge ranking: the hundred players who paid most, each with nickname, diamonds,
// furthest chapter and how long ago they last logged in and ordered.
#include "plindor/service/payments/order.hpp"

#include "plindor/config/db.hpp"
#include "plindor/data/user_cache.hpp"
#include "plindor/forms/paging.hpp"
#include "plindor/gmdata/gmdata.hpp"
#include "plindor/platform/log/log.hpp"
#include "plindor/platform/orm/id_list.hpp"
#include "plindor/platform/orm/scan.hpp"
#include "plindor/platform/tasks/fan_out.hpp"
#include "plindor/schema/model/order.hpp"
#include "plindor/schema/model/player_attr.hpp"
#include "plindor/schema/model/player_material.hpp"
#include "plindor/schema/orders.hpp"
#include "plindor/schema/query/query.hpp"
#include "plindor/service/payments/order_money.hpp"
#include "plindor/service/core/shared_read.hpp"
#include "plindor/service/payments/order_report.hpp"
#include "plindor/service/core/user_envelope.hpp"
#include "plindor/utility/player/player.hpp"

#include <boost/describe/class.hpp>
#include <boost/json/parse.hpp>
#include <fmt/format.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <map>
#include <unordered_map>

namespace plindor::service {

namespace {

struct PayerRow {
  std::string total;  // exact DECIMAL text
  std::int64_t player_id = 0;
  std::int32_t platform = 0;
  std::int64_t payers = 0;  // of the whole ranking
};
BOOST_DESCRIBE_STRUCT(PayerRow, (), (total, player_id, platform, payers))

struct Material {
  std::int32_t diamond = 0;
  std::string max_pass;
  std::int32_t max_pass_value = 0;
};

struct Login {
  std::int32_t level = 0;
  std::string text;
  std::string tag;
  std::int64_t value = 0;
};

struct LastOrder {
  std::string text;
  std::string tag;
  std::int64_t value = 0;
};

constexpr std::string_view kNoRow = "default";

Result<orm::HandlePtr> RankingGameOf(const Result<std::int64_t>& server) {
  if (!server) return std::unexpected(server.error());
  orm::HandlePtr db = config::GDB(*server);
  if (!db) return Fail(fmt::format("server {} has no game database", *server));
  return db;
}

// The largest chapter id below 100 among the cleared rooms; 0 when none.
Result<std::int32_t> FurthestChapter(const std::string& pass_room) {
  boost::system::error_code ec;
  boost::json::value rooms = boost::json::parse(pass_room, ec);
  if (ec || !rooms.is_array()) return Fail("passRoom is no JSON array: " + (ec ? ec.message() : pass_room));
  std::int32_t furthest = 0;
  for (const boost::json::value& room : rooms.as_array()) {
    const boost::json::object* o = room.if_object();
    const boost::json::value* id = o ? o->if_contains("id") : nullptr;
    if (!o) return Fail("passRoom holds an entry that is no object");
    if (!id) continue;
    auto n = id->to_number<std::int64_t>(ec);
    if (ec) return Fail("passRoom holds an id that is no integer");
    if (n < 100 && n > furthest) furthest = static_cast<std::int32_t>(n);
  }
  return furthest;
}

// The first row (lowest id) of each player among `rows`, read in id order.
template <class Row>
std::unordered_map<std::int64_t, Row> FirstOfEach(std::vector<Row>& rows) {
  std::unordered_map<std::int64_t, Row> first;
  for (Row& r : rows) first.try_emplace(r.Playerid, std::move(r));
  return first;
}

Result<Material> MaterialFrom(const model::PlayerMaterial& row) {
  auto furthest = FurthestChapter(row.PassRoom);
  if (!furthest) return std::unexpected(furthest.error());
  Material m;
  m.diamond = row.Diamond;
  if (auto chapter = gmdata::GetChapterById(*furthest)) {
    m.max_pass = chapter->Name;
    m.max_pass_value = static_cast<std::int32_t>(chapter->ID);
  }
  return m;
}

Login LoginFrom(const model::PlayerAttr& row, std::int64_t now) {
  TimeAgoText ago = TimeAgo(row.Lastlogintick, now);
  return Login{row.Level, std::move(ago.text), std::move(ago.tag), row.Lastlogintick};
}

// The game-side details of the ranked players: per game database one read of player_material
// and one of player_attr for all its players. A player in no game database, or on a server
// without one, keeps that error in both steps; a read that failed is `failed`, the ranking's.
struct GameSide {
  std::unordered_map<std::int64_t, Result<Material>> material;
  std::unordered_map<std::int64_t, Result<Login>> login;
  std::optional<Error> failed;
};

GameSide ReadGameSide(const std::vector<std::int64_t>& players, std::int64_t now) {
  GameSide out;
  auto servers = player::GetDBsByUserIds(players);
  std::map<orm::HandlePtr, std::vector<std::int64_t>> by_game;
  for (std::int64_t id : players) {
    const Result<std::int64_t>& server = servers.at(id);
    if (!server && server.error().message != player::kUserNotFound && !out.failed) out.failed = server.error();
    Result<orm::HandlePtr> game = RankingGameOf(server);
    if (game) {
      by_game[*game].push_back(id);
      continue;
    }
    out.material.emplace(id, std::unexpected(game.error()));
    out.login.emplace(id, std::unexpected(game.error()));
  }
  for (const auto& [game, ids] : by_game) {
    auto q = query::Use(game);
    auto m = q.PlayerMaterial();
    auto materials = orm::ReadByIds<model::PlayerMaterial>(
        ids,
        [&](const std::vector<std::int64_t>& chunk) {
          return m.Select(m.ID, m.Playerid, m.Diamond, m.PassRoom).Where(m.Playerid.In(chunk)).Order(m.ID).Find();
        },
        [](const model::PlayerMaterial& x, const model::PlayerMaterial& y) { return x.ID < y.ID; });
    auto a = q.PlayerAttr();
    auto attrs = orm::ReadByIds<model::PlayerAttr>(
        ids,
        [&](const std::vector<std::int64_t>& chunk) {
          return a.Select(a.ID, a.Playerid, a.Lastlogintick, a.Level).Where(a.Playerid.In(chunk)).Order(a.ID).Find();
        },
        [](const model::PlayerAttr& x, const model::PlayerAttr& y) { return x.ID < y.ID; });
    if (!materials && !out.failed) out.failed = materials.error();
    if (!attrs && !out.failed) out.failed = attrs.error();
    auto material_rows = materials ? FirstOfEach(*materials) : std::unordered_map<std::int64_t, model::PlayerMaterial>();
    auto attr_rows = attrs ? FirstOfEach(*attrs) : std::unordered_map<std::int64_t, model::PlayerAttr>();
    for (std::int64_t id : ids) {
      if (!materials) out.material.emplace(id, std::unexpected(materials.error()));
      else if (auto it = material_rows.find(id); it == material_rows.end()) out.material.emplace(id, Material{});
      else out.material.emplace(id, MaterialFrom(it->second));
      if (!attrs) out.login.emplace(id, std::unexpected(attrs.error()));
      else if (auto it = attr_rows.find(id); it == attr_rows.end()) out.login.emplace(id, Login{.tag = std::string(kNoRow)});
      else out.login.emplace(id, LoginFrom(it->second, now));
    }
  }
  return out;
}

struct NewestOrder {
  std::int64_t player_id = 0;
  orm::Time created_at;
};
BOOST_DESCRIBE_STRUCT(NewestOrder, (), (player_id, created_at))

// The newest order of each player, any status: one grouped read for all of them. A player
// without an order is absent.
Result<std::unordered_map<std::int64_t, LastOrder>> LastOrdersOf(const std::vector<std::int64_t>& players,
                                                                 std::int64_t now) {
  std::unordered_map<std::int64_t, LastOrder> out;
  if (players.empty()) return out;
  auto t = query::Use(config::DB()).Order();
  std::vector<NewestOrder> rows;
  auto read = orm::ForEachIdChunk(players, [&](const std::vector<std::int64_t>& chunk) -> Result<void> {
    std::vector<NewestOrder> part;
    auto r = t.Select(t.PlayerID.As("player_id"), orm::Expr("MAX(" + t.CreatedAt.Sql() + ")").As("created_at"))
                 .Where(t.PlayerID.In(chunk))
                 .Group(t.PlayerID)
                 .Scan(part);
    rows.insert(rows.end(), part.begin(), part.end());
    return r;
  });
  if (!read) return std::unexpected(read.error());
  for (const NewestOrder& r : rows) {
    std::int64_t at = r.created_at.IsZero() ? 0 : r.created_at.Unix();
    TimeAgoText ago = TimeAgo(at, now);
    out.emplace(r.player_id, LastOrder{std::move(ago.text), std::move(ago.tag), at});
  }
  return out;
}

// One statement over the whole range: split by player id and read side by side, the parts cost
// the database more in all than the one walk of the covering index.
template <class Ranked>
Result<std::vector<PayerRow>> TopPayers(const orm::Do<model::Order>& payers, const forms::Paging& paging,
                                        const Ranked& ranked) {
  std::vector<PayerRow> rows;
  if (auto r = ranked(payers, paging.Offset, paging.PerPage).Scan(rows); !r) return std::unexpected(r.error());
  return rows;
}

// The ranked payers with their details, as one shared read gives them.
struct RankingRead {
  std::vector<PayerRow> top;
  Result<std::unordered_map<std::int64_t, std::string>> nicknames;
  GameSide game;
  Result<std::unordered_map<std::int64_t, LastOrder>> last_orders;
};

}  // namespace

TimeAgoText TimeAgo(std::int64_t unix_seconds, std::int64_t now_seconds) {
  constexpr std::int64_t kYear = 31536000, kDay = 86400, kHour = 3600, kMinute = 60;
  std::int64_t d = now_seconds - unix_seconds;
  if (d > kYear) return {fmt::format("{}年前", d / kYear), "error"};
  if (d > kDay) return {fmt::format("{}天前", d / kDay), d / kDay > 6 ? "warning" : "info"};
  if (d > kHour) return {fmt::format("{}小时前", d / kHour), "success"};
  if (d > kMinute) return {fmt::format("{}分钟前", d / kMinute), "success"};
  if (d <= 1) return {"刚刚", "success"};
  return {fmt::format("{}秒前", d), "success"};
}

utility::Response sOrder::RechargeRanking(const forms::RechargeRankingReq& req) const {
  auto checked = forms::CalculatePage(req.Page, req.PerPage, "pageSize");
  if (!checked) return utility::Err(utility::kCodeBadInput, checked.error().message);
  const forms::Paging& paging = *checked;
  auto t = query::Use(config::DB()).Order();
  // The paid orders in player order from a covering index: the grouping streams and costs the
  // same for any range, where a range scan fills a grouping table with every payer (and the bare
  // player_id index reads every order row by row).
  orm::Do<model::Order> paid = t.Clauses(orm::IndexHint{orm::IndexHint::Kind::Force, {"paid_ranking"}})
                                   .Where(t.Money.Gt(0.0), schema::PaidOrders());
  if (req.Time.size() == 2) paid = paid.Where(t.CreatedAt.Between(orm::Time(req.Time[0]), orm::Time(req.Time[1])));
  if (req.Platform > 0) paid = paid.Where(t.Platform.Eq(req.Platform));
  if (req.ServerId > 0) paid = paid.Where(t.ServerID.Eq(req.ServerId));
  // One of the player's platforms; MAX keeps the statement valid under ONLY_FULL_GROUP_BY. The
  // window count gives the number of payers from the same grouping as the page.
  auto payers = paid.Select(orm::Expr("SUM(" + t.Money.Sql() + ")").As("total"), t.PlayerID,
                            orm::Expr("MAX(" + t.Platform.Sql() + ")").As("platform"),
                            orm::Expr("COUNT(*) OVER ()").As("payers"))
                    .Group(t.PlayerID);
  std::int64_t now = std::chrono::duration_cast<std::chrono::seconds>(now_().time_since_epoch()).count();
  // It walks every paid order: operators asking for the same ranking at once share one walk and
  // one read of its players' details.
  auto ranked = [&](const orm::Do<model::Order>& of, std::int64_t offset, std::int64_t limit) {
    return of.Order(orm::Expr(orm::QuoteIdent("total") + " DESC"), t.PlayerID).Offset(offset).Limit(limit);
  };
  auto read = SharedRead<RankingRead>(
      "recharge ranking", ranked(payers, paging.Offset, paging.PerPage).UnderlyingDB(),
      [&](const orm::DB&) -> Result<RankingRead> {
        RankingRead out;
        auto top = TopPayers(payers, paging, ranked);
        if (!top) return std::unexpected(top.error());
        out.top = std::move(*top);
        std::vector<std::int64_t> ids;
        for (const PayerRow& p : out.top) ids.push_back(p.player_id);
        // The details come from other databases and tables than each other: read side by side.
        tasks::Shared().RunAll({[&] { out.nicknames = data::GetNickNames(ids); },
                                [&] { out.game = ReadGameSide(ids, now); },
                                [&] { out.last_orders = LastOrdersOf(ids, now); }});
        return out;
      });
  if (!read) return utility::Err(utility::kCodeBadInput, "查询出错 count", read.error());
  const std::vector<PayerRow>& top = read->top;
  const auto& nicknames = read->nicknames;
  const GameSide& game = read->game;
  const auto& last_orders = read->last_orders;
  // A detail whose read failed fails the page; a player the game has no row of still shows.
  if (game.failed) return utility::Err(utility::kCodeBadInput, "查询出错 lists", *game.failed);
  if (!last_orders) return utility::Err(utility::kCodeBadInput, "查询出错 lists", last_orders.error());
  if (!nicknames) return utility::Err(utility::kCodeBadInput, "查询出错 lists", nicknames.error());
  std::int64_t count = top.empty() ? 0 : top.front().payers;

  boost::json::array list;
  for (std::size_t i = 0; i < top.size(); ++i) {
    const PayerRow& p = top[i];
    auto fen = ParseFen(p.total);
    if (!fen) return utility::Err(utility::kCodeBadInput, "查询出错 lists", fen.error());
    auto nickname = nicknames->find(p.player_id);

    Result<Material> material = game.material.at(p.player_id);
    if (!material) {
      log::Warn("查询出错 getPlayerMaterial:{}", material.error().message);
      material = Material{};
    }
    Result<Login> login = game.login.at(p.player_id);
    if (!login) {
      log::Warn("查询出错 getLoginTime:{}", login.error().message);
      login = Login{};
    }
    LastOrder last{.tag = std::string(kNoRow)};
    if (auto it = last_orders->find(p.player_id); it != last_orders->end()) last = it->second;

    boost::json::object row;
    row["ranking"] = paging.Offset + static_cast<std::int64_t>(i) + 1;
    row["total"] = Yuan(*fen);
    row["player_id"] = p.player_id;
    row["nickName"] = nickname != nicknames->end() ? nickname->second : std::string();
    row["platform"] = p.platform;
    row["lastLogin"] = login->text;
    row["lastLoginValue"] = login->value;
    row["lastLoginTag"] = login->tag;
    row["lastRecharge"] = last.text;
    row["lastRechargeValue"] = last.value;
    row["lastRechargeTag"] = last.tag;
    row["diamond"] = material->diamond;
    row["level"] = login->level;
    row["maxPass"] = material->max_pass;
    row["maxPassValue"] = material->max_pass_value;
    list.push_back(std::move(row));
  }
  return Ok("OK", boost::json::value(PageAnswer(paging, count, std::move(list))));
}

}  // namespace plindor::service
