/*
 * Builds the account view of one player by following the id across databases: it yields a server
 * number, that number a game database, and the attribute row found there the account id to look up
 * elsewhere. A failure before the attribute row is read ends the request with an error answer.
 */
#include "plindor/service/user_account.hpp"

#include "plindor/config/db.hpp"
#include "plindor/platform/orm/record_json.hpp"
#include "plindor/schema/account_shards.hpp"
#include "plindor/schema/model/player_attr.hpp"
#include "plindor/schema/query/query.hpp"
#include "plindor/utility/player/player.hpp"

#include <boost/json/object.hpp>

namespace plindor::service {

utility::Response sUserAccount::Get(const http::Context*, std::int64_t player_id) const {
  auto server = player::GetDBByUserId(player_id);
  if (!server) return utility::Err(utility::kCodeBadInput, "GetDBByUserId err", server.error());
  orm::HandlePtr gdb = config::GDB(static_cast<int>(*server));
  // A server number without a configured game database is a bad choice, not a crash.
  if (!gdb) return utility::Err(utility::kCodeBadInput, "请选择一个有效的服务器");
  auto t = query::Use(gdb).PlayerAttr();
  auto rows = t.Where(t.Playerid.Eq(player_id)).Limit(1).Find();
  if (!rows) return utility::Err(utility::kCodeBadInput, "查询出错", rows.error());
  if (rows->empty()) return utility::Err(utility::kCodeBadInput, "查询出错 models != nil");
  const model::PlayerAttr& attr = rows->front();

  boost::json::object view;
  if (orm::HandlePtr ldb = config::LDB()) {
    // The account is optional: a failed lookup and an account not found both leave the view empty,
    // and the request still succeeds.
    auto found = schema::FindListedAccount(orm::DB(ldb), attr.AccID);
    // The credential columns are json:- on the record, so they never reach the view.
    if (found && *found) view = orm::ToJson((*found)->account).as_object();
  }
  // Set after the account is copied in, since that assignment replaces the whole object and would
  // drop these keys.
  view["banReason"] = "";
  view["payOffReason"] = "";
  view["singleBan"] = attr.Ban;
  view["singleBanReason"] = "";
  view["chatBan"] = 0;
  view["chatBanReason"] = "";
  view["chatBanDeadlineTime"] = 0;
  return utility::Response{.code = utility::kCodeOK, .data = std::move(view), .msg = "OK"};
}

}  // namespace plindor::service
