// The recharge ranking: the hundred players who paid most, each with nickname, diamonds,
// furthest chapter and how long ago they last logged in and ordered.
#include "plindor/service/order.hpp"

#include "plindor/config/db.hpp"
#include "plindor/data/user_cache.hpp"
#include "plindor/gmdata/gmdata.hpp"
#include "plindor/platform/log/log.hpp"
#include "plindor/platform/orm/scan.hpp"
#include "plindor/schema/model/order.hpp"
#include "plindor/schema/model/player_attr.hpp"
#include "plindor/schema/model/player_material.hpp"
#include "plindor/schema/orders.hpp"
#include "plindor/schema/query/query.hpp"
#include "plindor/service/order_money.hpp"
#include "plindor/service/order_report.hpp"
#include "plindor/service/user_envelope.hpp"
#include "plindor/utility/player/player.hpp"

#include <boost/describe/class.hpp>
#include <boost/json/parse.hpp>
#include <fmt/format.h>

#include <limits>

namespace plindor::service {

namespace {

// One player's line of the grouped payment query, which alone decides who is ranked and in what
// order.
struct PayerRow {
  std::string total;  // exact DECIMAL text
  std::int64_t player_id = 0;
  std::int32_t platform = 0;
};
BOOST_DESCRIBE_STRUCT(PayerRow, (), (total, player_id, platform))

struct Material {
  // These defaults serve both a player without a material row and a failed read.
  std::int32_t diamond = 0;
  std::string max_pass;
  std::int32_t max_pass_value = 0;
};

// A missing row sets the tag to kNoRow, while a failed read leaves it empty, so the two can be
// told apart in the answer.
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

// Tag for a player with no row to date. It differs from the tags TimeAgo gives.
constexpr std::string_view kNoRow = "default";

// Takes the look-up's result as it is and passes its error on, so the caller needs no check in
// between.
Result<orm::HandlePtr> GameOf(const Result<std::int64_t>& server) {
  if (!server) return std::unexpected(server.error());
  // Ids beyond int are turned away before the cast, which could otherwise cut them down to the
  // number of a different server.
  orm::HandlePtr db = *server <= std::numeric_limits<int>::max() ? config::GDB(static_cast<int>(*server)) : nullptr;
  if (!db) return Fail(fmt::format("server {} has no game database", *server));
  return db;
}

// The largest chapter id below 100 among the cleared rooms; 0 when none.
Result<std::int32_t> FurthestChapter(const std::string& pass_room) {
  boost::system::error_code ec;
  boost::json::value rooms = boost::json::parse(pass_room, ec);
  // Invalid JSON reports the parser's message; valid JSON of another type reports the text itself.
  if (ec || !rooms.is_array()) return Fail("passRoom is no JSON array: " + (ec ? ec.message() : pass_room));
  std::int32_t furthest = 0;
  for (const boost::json::value& room : rooms.as_array()) {
    const boost::json::object* o = room.if_object();
    const boost::json::value* id = o ? o->if_contains("id") : nullptr;
    if (!o) return Fail("passRoom holds an entry that is no object");
    // An object without an id is passed over, while an entry that is no object fails the whole
    // list.
    if (!id) continue;
    auto n = id->to_number<std::int64_t>(ec);
    if (ec) return Fail("passRoom holds an id that is no integer");
    // Ids 3, 12 and 105 give 12. Starting from 0 also leaves out negative ids, and the bound of
    // 100 keeps the cast in range.
    if (n < 100 && n > furthest) furthest = static_cast<std::int32_t>(n);
  }
  return furthest;
}

Result<Material> MaterialOf(const Result<orm::HandlePtr>& game, std::int64_t player) {
  if (!game) return std::unexpected(game.error());
  auto t = query::Use(*game).PlayerMaterial();
  auto row = t.Select(t.Diamond, t.PassRoom).Where(t.Playerid.Eq(player)).First();
  if (!row) {
    // Having no row is a normal answer with zero diamonds and no chapter, so it causes no warning
    // in the caller.
    if (orm::IsRecordNotFound(row.error())) return Material{};
    return std::unexpected(row.error());
  }
  auto furthest = FurthestChapter(row->PassRoom);
  if (!furthest) return std::unexpected(furthest.error());
  Material m;
  m.diamond = row->Diamond;
  // If the design data has no such chapter, the name stays empty and the value 0, but the diamonds
  // are still reported.
  if (auto chapter = gmdata::GetChapterById(*furthest)) {
    m.max_pass = chapter->Name;
    m.max_pass_value = static_cast<std::int32_t>(chapter->ID);
  }
  return m;
}

Result<Login> LoginOf(const Result<orm::HandlePtr>& game, std::int64_t player, std::int64_t now) {
  if (!game) return std::unexpected(game.error());
  auto t = query::Use(*game).PlayerAttr();
  auto row = t.Select(t.Lastlogintick, t.Level).Where(t.Playerid.Eq(player)).First();
  if (!row) {
    // No row also means level 0 and value 0.
    if (orm::IsRecordNotFound(row.error())) return Login{.tag = std::string(kNoRow)};
    return std::unexpected(row.error());
  }
  TimeAgoText ago = TimeAgo(row->Lastlogintick, now);
  return Login{row->Level, std::move(ago.text), std::move(ago.tag), row->Lastlogintick};
}

Result<LastOrder> LastOrderOf(std::int64_t player, std::int64_t now) {
  auto t = query::Use(config::DB()).Order();
  // Reads just the newest order, and without the paid filter of the ranking, so an unpaid order
  // can set this time.
  auto row = t.Select(t.CreatedAt).Where(t.PlayerID.Eq(player)).Order(t.CreatedAt.Desc()).First();
  if (!row) {
    if (orm::IsRecordNotFound(row.error())) return LastOrder{.tag = std::string(kNoRow)};
    return std::unexpected(row.error());
  }
  // A zero timestamp is mapped to 0 explicitly, and TimeAgo then shows it as decades ago.
  std::int64_t at = row->CreatedAt.IsZero() ? 0 : row->CreatedAt.Unix();
  TimeAgoText ago = TimeAgo(at, now);
  return LastOrder{std::move(ago.text), std::move(ago.tag), at};
}

}  // namespace

// Picks the largest unit that is strictly exceeded and rounds down: 86400 seconds are still 24
// hours, 86401 are 1 day. A year is 365 days. A time of 0 against a now of 1700000000 gives 53
// years.
TimeAgoText TimeAgo(std::int64_t unix_seconds, std::int64_t now_seconds) {
  constexpr std::int64_t kYear = 31536000, kDay = 86400, kHour = 3600, kMinute = 60;
  std::int64_t d = now_seconds - unix_seconds;
  if (d > kYear) return {fmt::format("{}年前", d / kYear), "error"};
  // Six full days are still "info"; the tag turns to "warning" from the seventh, at 604800
  // seconds.
  if (d > kDay) return {fmt::format("{}天前", d / kDay), d / kDay > 6 ? "warning" : "info"};
  if (d > kHour) return {fmt::format("{}小时前", d / kHour), "success"};
  if (d > kMinute) return {fmt::format("{}分钟前", d / kMinute), "success"};
  // Also catches times in the future, where the difference is negative.
  if (d <= 1) return {"刚刚", "success"};
  return {fmt::format("{}秒前", d), "success"};
}

// Ranks by one grouped query, then fills in each listed player with separate reads, one player
// after another, so the cost grows with the page size.
utility::Response sOrder::RechargeRanking(const forms::RechargeRankingReq& req) const {
  forms::Paging paging = forms::CalculatePage(req.Page, req.PerPage);
  auto t = query::Use(config::DB()).Order();
  // Walking the player_id index for the grouping reads every order row by row (minutes on
  // millions of orders); a scan of the range with a grouping table is seconds.
  orm::Do<model::Order> paid = t.Clauses(orm::IndexHint{orm::IndexHint::Kind::Ignore, {"player_id"}})
                                   .Where(t.Money.Gt(0.0), schema::PaidOrders());
  // The period applies only when exactly two times are given, and includes both; otherwise orders
  // of any date count.
  if (req.Time.size() == 2) paid = paid.Where(t.CreatedAt.Between(orm::Time(req.Time[0]), orm::Time(req.Time[1])));
  if (req.Platform > 0) paid = paid.Where(t.Platform.Eq(req.Platform));
  if (req.ServerId > 0) paid = paid.Where(t.ServerID.Eq(req.ServerId));
  // One of the player's platforms; MAX keeps the statement valid under ONLY_FULL_GROUP_BY.
  auto payers = paid.Select(orm::Expr("SUM(" + t.Money.Sql() + ")").As("total"), t.PlayerID,
                            orm::Expr("MAX(" + t.Platform.Sql() + ")").As("platform"))
                    .Group(t.PlayerID);

  auto count = payers.Count();
  if (!count) return utility::Err(utility::kCodeBadInput, "查询出错 count", count.error());
  std::vector<PayerRow> top;
  // With no payer the second query is skipped, and the answer is an empty list with count 0.
  if (*count > 0) {
    auto read = payers.Order(orm::Expr(orm::QuoteIdent("total") + " DESC"))
                    .Offset(paging.Offset)
                    .Limit(paging.PerPage)
                    .Scan(top);
    if (!read) return utility::Err(utility::kCodeBadInput, "查询出错 lists", read.error());
  }

  // Taken once, so that the ages in all rows are measured from the same moment.
  std::int64_t now = std::chrono::duration_cast<std::chrono::seconds>(now_().time_since_epoch()).count();
  boost::json::array list;
  for (std::size_t i = 0; i < top.size(); ++i) {
    const PayerRow& p = top[i];
    // The sum is read from its decimal text, which avoids the rounding of a double. An unreadable
    // total fails the whole answer, unlike the side data below, because the ranking rests on it.
    auto fen = ParseFen(p.total);
    if (!fen) return utility::Err(utility::kCodeBadInput, "查询出错 lists", fen.error());
    data::PlayerRef user = data::GetUser(p.player_id);
    // One server look-up serves both game-side steps.
    Result<orm::HandlePtr> game = GameOf(player::GetDBByUserId(p.player_id));

    // From here on a failed read costs only its own fields: it is logged and replaced by defaults,
    // and the player stays in the list. When `game` itself holds an error, both game-side steps
    // return it, so it is logged twice.
    auto material = MaterialOf(game, p.player_id);
    if (!material) {
      log::Warn("查询出错 getPlayerMaterial:{}", material.error().message);
      material = Material{};
    }
    auto login = LoginOf(game, p.player_id, now);
    if (!login) {
      log::Warn("查询出错 getLoginTime:{}", login.error().message);
      login = Login{};
    }
    auto last = LastOrderOf(p.player_id, now);
    if (!last) {
      log::Warn("查询出错 getRechargeTime:{}", last.error().message);
      last = LastOrder{};
    }

    boost::json::object row;
    // Counts across pages: with an offset of 20, the first row is number 21.
    row["ranking"] = paging.Offset + static_cast<std::int64_t>(i) + 1;
    row["total"] = Yuan(*fen);
    row["player_id"] = p.player_id;
    // The user may be absent, which leaves the nickname empty.
    row["nickName"] = user ? user->NickName : std::string();
    row["platform"] = p.platform;
    row["lastLogin"] = login->text;
    row["lastLoginValue"] = login->value;
    row["lastLoginTag"] = login->tag;
    row["lastRecharge"] = last->text;
    row["lastRechargeValue"] = last->value;
    row["lastRechargeTag"] = last->tag;
    row["diamond"] = material->diamond;
    row["level"] = login->level;
    row["maxPass"] = material->max_pass;
    row["maxPassValue"] = material->max_pass_value;
    list.push_back(std::move(row));
  }
  return Ok("OK", boost::json::value(PageAnswer(paging, *count, std::move(list))));
}

}  // namespace plindor::service
