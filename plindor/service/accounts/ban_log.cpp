/*
 * Builds one page of recorded bans as JSON from three sources joined in code: the ban rows from
 * the back-end database, the players' present attributes from the game database of each row's
 * server, and the server names from ServerOption. The filters gather on one query, which is
 * counted first and then read with the page's limit and offset. The attributes can be read only
 * after the rows, since the rows tell which servers and players are needed.
 */
#include "plindor/service/accounts/ban_log.hpp"

#include "plindor/config/db.hpp"
#include "plindor/forms/paging.hpp"
#include "plindor/platform/orm/record_json.hpp"
#include "plindor/schema/model/player_attr.hpp"
#include "plindor/schema/model/player_ban_log.hpp"
#include "plindor/schema/query/query.hpp"
#include "plindor/service/core/server_option.hpp"
#include "plindor/service/accounts/user_account.hpp"
#include "plindor/utility/player/player.hpp"

#include <map>
#include <unordered_map>
#include <vector>

namespace plindor::service {

utility::Response sBanLog::List(const http::Context*, std::int64_t page, std::int64_t page_size,
                                std::int64_t player_id, const std::string& open_id, std::int64_t acc_id) const {
  // A page or size that is refused ends the call before a statement runs.
  auto checked = forms::CalculatePage(page, page_size, "pageSize");
  if (!checked) return utility::Err(utility::kCodeBadInput, checked.error().message);
  const forms::Paging& p = *checked;
  auto t = query::Use(config::DB()).PlayerBanLog();
  orm::Do<model::PlayerBanLog> s = t;
  if (player_id > 0) s = s.Where(t.Playerid.Eq(player_id));
  if (!open_id.empty()) {
    auto found = player::GetAccIDByOpenId(open_id);
    if (!found) return utility::Err(utility::kCodeBadInput, found.error().message);
    // A positive id found for the open id replaces the acc_id that was passed in; otherwise the
    // passed one stays in force.
    if (*found > 0) acc_id = *found;
  }
  if (acc_id > 0) s = s.Where(t.AccID.Eq(acc_id));
  s = s.Order(t.ID.Desc());

  auto total = s.Count();
  if (!total) return utility::Err(utility::kCodeBadInput, "查询出错 count", total.error());
  boost::json::array list;
  if (*total > 0) {
    auto rows = s.Limit(p.PerPage).Offset(p.Offset).Find();
    if (!rows) return utility::Err(utility::kCodeBadInput, "查询出错 lists", rows.error());
    // The page's players, read (not cached: the ban is now's) from the game database of each
    // row's server, a statement per server and chunk; a server without a game database shows
    // its rows without the player's attributes.
    std::map<std::int32_t, std::vector<std::int64_t>> players_of;
    for (const model::PlayerBanLog& r : *rows) players_of[r.ServerID].push_back(r.Playerid);
    std::map<std::int32_t, std::unordered_map<std::int64_t, model::PlayerAttr>> attrs_of;
    for (const auto& [server, players] : players_of) {
      orm::HandlePtr gdb = config::GDB(server);
      if (!gdb) continue;
      auto attrs = player::AttrsByUserIds(gdb, players);
      // One game database that fails to answer fails the whole page, unlike a server that has
      // none.
      if (!attrs) return utility::Err(utility::kCodeBadInput, "查询出错 player", attrs.error());
      attrs_of.emplace(server, std::move(*attrs));
    }
    std::map<std::int32_t, std::string> names;
    for (const model::PlayerBanLog& r : *rows) {
      boost::json::object item = orm::ToJson(r).as_object();
      // The four keys are set beforehand, so that an item has the same shape when its server or
      // player is not found.
      item["openId"] = "";
      item["nickName"] = "";
      item["imgUrl"] = "";
      item["curBan"] = 0;
      if (auto server = attrs_of.find(r.ServerID); server != attrs_of.end()) {
        if (auto attr = server->second.find(r.Playerid); attr != server->second.end()) {
          item["openId"] = attr->second.OpenID;
          item["nickName"] = attr->second.NickName;
          item["imgUrl"] = attr->second.ImgURL;
          item["curBan"] = attr->second.Ban;
        }
      }
      // The map keeps each name for the length of this call: ten rows of one server ask
      // ServerOption once.
      auto name = names.find(r.ServerID);
      if (name == names.end()) name = names.emplace(r.ServerID, ServerOption.GetName(r.ServerID).value_or("未知")).first;
      item["serverName"] = name->second;
      list.push_back(std::move(item));
    }
  }
  return PlayerPage(p, *total, std::move(list));
}

}  // namespace plindor::service
