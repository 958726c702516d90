/*
 * Answers questions about players from the game databases: attributes, a level ranking, equipment,
 * and sign-in and login counts. Most requests start from a player id, which PlayerGame turns into
 * the database holding that player or into a finished error answer that the caller returns
 * unchanged. LevelRanking takes a server number instead, and GetAll walks the whole group of
 * databases. A missing row is an error only in Get; the other single-row reads pass through IfAny
 * and treat it as nothing found. Logins are counted in Elasticsearch, not in a game database.
 */
#include "plindor/service/accounts/player_attr.hpp"

#include "plindor/config/db.hpp"
#include "plindor/config/elastic.hpp"
#include "plindor/elastic/eapi.hpp"
#include "plindor/forms/shared.hpp"
#include "plindor/forms/sortable.hpp"
#include "plindor/platform/orm/record_json.hpp"
#include "plindor/schema/model/player_attr.hpp"
#include "plindor/schema/model/player_material.hpp"
#include "plindor/schema/model/signin.hpp"
#include "plindor/schema/query/query.hpp"
#include "plindor/service/core/user_envelope.hpp"
#include "plindor/utility/player/player.hpp"

#include <boost/json/parse.hpp>
#include <boost/json/value_from.hpp>

namespace plindor::service {

const sPlayerAttr PlayerAttr;
const sPlayerMaterial PlayerMaterial;
const sSignin Signin;

namespace {

constexpr std::int64_t kAttrLoginEvent = 5;
constexpr std::chrono::seconds kLoginWindow{7'776'000};  // 90 days
constexpr int kIndexMissing = 404;

utility::Response AttrBadInput(std::string msg, const Error& e) {
  return utility::Err(utility::kCodeBadInput, std::move(msg), e);
}

// The game database of a server number; an unconfigured number is the caller's bad choice.
Result<query::Query> AttrGameOf(std::int64_t server, const orm::Context& ctx) {
  // Zero and negative numbers skip the lookup and end in the same refusal as a number without a
  // database.
  orm::HandlePtr gdb = server > 0 ? config::GDB(server) : nullptr;
  if (!gdb) return Fail("请选择一个有效的服务器");
  return query::Use(orm::DB(gdb).WithContext(ctx));
}

// The game database that holds the player, or the answer that ends the request.
std::expected<query::Query, utility::Response> PlayerGame(std::int64_t player_id, const orm::Context& ctx) {
  auto server = player::GetDBByUserId(player_id);
  if (!server) return std::unexpected(AttrBadInput("GetDBByUserId err", server.error()));
  auto game = AttrGameOf(*server, ctx);
  if (!game) return std::unexpected(utility::Err(utility::kCodeBadInput, game.error().message));
  return *game;
}

// Missing rows are no error to the callers that use this.
template <class R>
Result<std::optional<R>> IfAny(Result<R> r) {
  // Three outcomes: a row, an empty optional for a row that was not found, and an error for any
  // other failure. Callers therefore test the result first and the optional inside it second.
  if (r) return std::optional<R>(std::move(*r));
  if (orm::IsRecordNotFound(r.error())) return std::optional<R>();
  return std::unexpected(r.error());
}

// The sign-in count of the stored text {"time", "count"}.
Result<std::int64_t> SigninCountOf(const std::string& text) {
  boost::system::error_code ec;
  boost::json::value v = boost::json::parse(text, ec);
  if (ec) return Fail(ec.message());
  if (v.is_null()) return 0;
  if (!v.is_object()) return Fail("sign is not an object");
  std::int64_t count = 0;
  // Both keys must be integers when present, though only count is returned: {"count":3} gives 3,
  // while {"time":"x","count":3} fails. An absent or null count leaves 0.
  for (const char* key : {"time", "count"}) {
    const boost::json::value* field = v.as_object().if_contains(key);
    if (!field || field->is_null()) continue;
    if (!field->is_int64()) return Fail(std::string("sign.") + key + " is not an integer");
    if (std::string_view(key) == "count") count = field->as_int64();
  }
  return count;
}

}  // namespace

utility::Response sPlayerAttr::Get(const orm::Context& ctx, std::int64_t player_id) const {
  auto game = PlayerGame(player_id, ctx);
  if (!game) return game.error();
  auto t = game->PlayerAttr();
  auto row = t.Where(t.Playerid.Eq(player_id)).First();
  if (!row) return AttrBadInput("查询出错 ", row.error());
  boost::json::object view = orm::ToJson(*row).as_object();
  // These three keys are set on top of the row's own: two constants, and the creation time as Unix
  // seconds.
  view["advCount"] = 0;
  view["create_time"] = row->CreateTime.Unix();
  view["onlineDuration"] = "";
  return Ok("OK", std::move(view));
}

utility::Response sPlayerAttr::GetAll(const orm::Context& ctx, std::int64_t acc_id) const {
  boost::json::array rows;
  for (const auto& [server, gdb] : config::GDBGroup()) {
    if (!gdb) continue;
    auto t = query::Use(orm::DB(gdb).WithContext(ctx)).PlayerAttr();
    // Each database adds at most one row, and one without the account adds none. A failed read
    // ends the request, and the rows gathered so far are dropped.
    auto row = IfAny(t.Where(t.AccID.Eq(acc_id)).First());
    if (!row) return AttrBadInput("查询出错 ", row.error());
    if (*row) rows.push_back(orm::ToJson(**row));
  }
  return Ok("OK", std::move(rows));
}

utility::Response sPlayerAttr::LevelRanking(const orm::Context& ctx, std::int64_t page, std::int64_t page_size,
                                            std::int64_t server) const {
  auto game = AttrGameOf(server, ctx);
  if (!game) return utility::Err(utility::kCodeBadInput, game.error().message);
  auto t = game->PlayerAttr();
  auto found = t.Order(t.Level.Desc()).Limit(100).Find();
  if (!found) return AttrBadInput("查询出错 lists", found.error());
  boost::json::array list;
  for (const model::PlayerAttr& row : *found) {
    boost::json::value v = orm::ToJson(row);
    // The place in the ranking, taken before the row is appended: the first row gets 1, the
    // hundredth 100. It replaces an id the row already carries.
    v.as_object()["id"] = static_cast<std::int64_t>(list.size() + 1);
    list.push_back(std::move(v));
  }
  forms::ListRes res;
  // Page and size are only echoed, with 1 and 10 standing in for values below 1. Page 3 of size 20
  // still returns the whole top 100.
  res.Page = page > 0 ? page : 1;
  res.PerPage = page_size > 0 ? page_size : 10;
  res.List = std::move(list);
  return Ok("OK", boost::json::value_from(std::move(res)));
}

utility::Response sPlayerMaterial::Equipments(const orm::Context& ctx, std::int64_t, std::int64_t,
                                              std::int64_t player_id) const {
  auto game = PlayerGame(player_id, ctx);
  if (!game) return game.error();
  auto t = game->PlayerMaterial();
  // Only the Equipments column is selected, so no other field of this row should be relied on.
  auto row = IfAny(t.Select(t.Equipments).Where(t.Playerid.Eq(player_id)).First());
  if (!row) return AttrBadInput("查询出错 lists", row.error());
  forms::ListRes res;
  // Empty text must be caught before the parse, which would report it as an error; it gives the
  // same empty list as a missing row.
  if (!*row || (*row)->Equipments.empty()) return Ok("OK", boost::json::value_from(std::move(res)));

  boost::system::error_code ec;
  boost::json::value stored = boost::json::parse((*row)->Equipments, ec);
  if (ec || !(stored.is_object() || stored.is_null())) return utility::Err(utility::kCodeBadInput, "转换出错");
  forms::DropEquipmentList list;
  if (stored.is_object()) {
    // The entries' keys are not used. Each value is read into an element just added to the list,
    // and one unreadable entry fails the whole answer.
    for (const auto& entry : stored.as_object()) {
      if (auto err = forms::ReadDropEquipment(entry.value(), list.emplace_back()))
        return utility::Err(utility::kCodeBadInput, "转换出错");
    }
  }
  forms::Sort(list);
  // A stored null or empty object leaves List at its default, the same answer as for a player
  // without a row.
  if (!list.empty()) res.List = boost::json::value_from(list);
  return Ok("OK", boost::json::value_from(std::move(res)));
}

utility::Response sSignin::Count(const orm::Context& ctx, std::int64_t player_id) const {
  auto game = PlayerGame(player_id, ctx);
  if (!game) return game.error();
  auto t = game->Signin();
  auto row = IfAny(t.Where(t.Playerid.Eq(player_id)).First());
  if (!row) return AttrBadInput("查询出错", row.error());
  std::int64_t signins = 0;
  if (*row) {
    auto count = SigninCountOf((*row)->Sign);
    if (!count) return AttrBadInput("json.Unmarshal err", count.error());
    signins = *count;
  }

  std::int64_t logins = 0;
  // Without Elasticsearch the request still succeeds, with a loginCount of 0.
  if (config::Elastic()) {
    const auto now = std::chrono::time_point_cast<std::chrono::seconds>(now_());
    const auto from = now - kLoginWindow;
    // Ninety days touch several months: on 10 April of a leap year the window opens on 11 January.
    // The first month's index can also hold older logins, so every query repeats the exact range.
    for (const std::string& index : eapi::MonthlyIndexNames("login_logs", from, now)) {
      using eapi::M;
      boost::json::array must{M{{"term", M{{"event_id", kAttrLoginEvent}}}}, M{{"term", M{{"user_id", player_id}}}},
                              M{{"range", M{{"event_at", M{{"gte", from.time_since_epoch().count()},
                                                           {"lte", now.time_since_epoch().count()}}}}}}};
      // The conditions are moved into the query, which is why both are built anew for each index.
      M query{{"query", M{{"bool", M{{"must", std::move(must)}}}}}};
      auto n = eapi::Count(index, query);
      // A month without logins may have no index at all.
      if (!n && n.error().code == kIndexMissing) continue;
      // Any other failure ends the request, so a sum that lacks a month for that reason is not
      // returned.
      if (!n) return AttrBadInput("查询出错 Count", n.error());
      logins += *n;
    }
  }
  return Ok("OK", boost::json::object{{"signinCount", signins}, {"loginCount", logins}});
}

}  // namespace plindor::service
