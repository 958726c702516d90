/*
 * Decides whether an administrator's role may send a request, using constant tables that tie
 * permission ids to request paths. ValidityAuth settles what it can from the role id, method and
 * path alone. Only then does it fetch the role's row through the caller's reader, turn the
 * permission text into ids with ParsePermissionIds, and search the paths of each id for the
 * requested one. An empty result means allowed.
 */
#include "plindor/config/permissions.hpp"

#include "plindor/platform/log/log.hpp"
#include "plindor/platform/narrow.hpp"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <limits>

namespace plindor::config {

// The check never reads these names. Its ids are the same 1 to 10 as in the path table below, so a
// new permission belongs in both.
const std::map<int, std::string> AuthNameMap = {
    {1, "GM玩家属性修改"}, {2, "玩家封禁"},       {3, "邮件操作"}, {4, "广播操作"},     {5, "兑换码"},
    {6, "清除排行榜排名"}, {7, "服务配置修改"}, {8, "玩家删除"}, {9, "邮件审核发送"}, {10, "客服聊天记录"},
};

// Paths are compared whole and case-sensitively. A POST path found neither here nor in
// authWhitelist is refused to every role but kSuperRole, so a new POST route needs an entry.
const std::map<int, std::vector<std::string>> permissions = {
    {1,
     {"/api/gm/userRoles", "/api/gm/updatePlayerBase", "/api/gm/updateChapter", "/api/gm/updateTalents",
      "/api/gm/updateGuides", "/api/gm/addEquipment", "/api/gm/addMaterial", "/api/gm/addExp", "/api/gm/addStamina",
      "/api/gm/upgradeRole", "/api/gm/addCoin", "/api/gm/add_equipment", "/api/gm/add_material",
      "/api/gm/upgrade_role", "/api/gm/openAccount", "/api/retrofitGroup/edit", "/api/retrofitGroup/delete",
      "/api/retrofit/edit", "/api/retrofit/delete", "/api/retrofitGroup/addPlayer", "/api/grandmaster/setDanScore"}},
    {2, {"/api/userAccount/userBan", "/api/userAccount/singleBanUser", "/api/userAccount/banUserChat"}},
    {3, {"/api/gm/letters/add", "/api/gm/letters/del", "/api/email/list", "/api/email/add"}},
    {4, {"/api/gm/notices", "/api/gm/del_notice", "/api/notice/add", "/api/notice/cancel"}},
    {5, {"/api/cdk/add", "/api/cdk/del"}},
    {6, {"/api/gm/update_el_rank", "/api/gm/delRank"}},
    {7,
     {"/api/gm/set_conf_path", "/api/gm/updateSwitchers", "/api/drainageServer/edit",
      "/api/drainageServer/editDisplay", "/api/drainageServer/editWhiteList", "/api/gm/getServerDate",
      "/api/gm/releaseVersion", "/api/gm/tools/restart", "/api/deploy/task", "/api/deploy/stop",
      "/api/deploy/edit", "/api/deploy/delete"}},
    {8, {"/api/gm/delete_player"}},
    {9, {"/api/email/verify"}},
    {10, {"/api/gm/chatLog/playerList", "/api/gm/chatLog/info"}},
};

const std::set<std::string, std::less<>> authVerifyMethods = {"POST"};

// GETs the console keeps that still need their permission: the loadout grant hands items to
// players, the customer-service chat logs are players' private messages.
const std::set<std::string, std::less<>> authVerifyGetPaths = {"/api/retrofitGroup/addPlayer",
                                                               "/api/gm/chatLog/playerList", "/api/gm/chatLog/info"};

const std::set<std::string, std::less<>> authWhitelist = {
    "/api/user/logout",
    "/api/gm/userRoles",
    "/api/channel/statEdit",
    "/api/admin/updatePassword",
};

// "[2,5]" gives 2 and 5, and "null" gives no ids. Empty text is a parse error, not an empty list.
Result<std::vector<std::int64_t>> ParsePermissionIds(const std::string& text) {
  boost::system::error_code ec;
  boost::json::value v = boost::json::parse(text, ec);
  if (ec) return Fail(ec.message());
  if (v.is_null()) return std::vector<std::int64_t>{};
  if (!v.is_array()) return Fail("permissions are not a JSON array");
  std::vector<std::int64_t> ids;
  for (const auto& item : v.as_array()) {
    // One bad element refuses the whole list: "5" in quotes or 5.0 is not an int64 in Boost.JSON.
    if (!item.is_int64()) return Fail("permission id " + boost::json::serialize(item) + " is not an integer");
    ids.push_back(item.as_int64());
  }
  return ids;
}

Result<void> ValidityAuth(std::int64_t role, std::string_view method, std::string_view path,
                          const RoleReader& read_role) {
  if (role == kSuperRole) return {};
  if (!authVerifyMethods.contains(method) && !(method == "GET" && authVerifyGetPaths.contains(path))) return {};
  if (authWhitelist.contains(path)) return {};
  // Refused before the lookup, so the reader is only asked for ids of 2 and above.
  if (role <= 0) return Fail("当前登录用户角色信息异常，请退出重新登录");

  auto row = read_role(role);
  if (!row) {
    log::Warn("AdminRole... err:{}", row.error().message);
    return std::unexpected(row.error());
  }
  if (row->status != 1) return Fail("角色权限已被禁用");

  auto ids = ParsePermissionIds(row->permissions);
  if (!ids) return Fail("权限解析时发生错误:" + ids.error().message + "，请联系管理员");
  // Both "null" and "[]" end here, which tells a role without grants apart from one lacking this
  // path.
  if (ids->empty()) return Fail("角色没有分配权限");

  for (std::int64_t id : *ids) {
    // An id too wide for int is skipped, not cut: 4294967297 cut to 32 bits would become
    // permission 1.
    auto key = Narrow<int>(id);
    if (!key || *key < 0) continue;
    auto granted = permissions.find(*key);
    // An id without a table entry grants nothing and does not spoil the role's other ids.
    if (granted == permissions.end()) continue;
    for (const auto& p : granted->second)
      if (p == path) return {};
  }
  // With "[2,5]", a POST to /api/cdk/del matches under id 5 and has returned by now, while
  // /api/email/verify matches neither id and is refused.
  return Fail("你还没有获得该操作权限");
}

}  // namespace plindor::config
