/*
 * Answers two questions about roles: which stars, levels and ids the design file holds under a
 * role name, and how many accounts own how many roles. The first reads and parses the file anew at
 * each call. The second runs one grouped query and keeps its answer in the cache under the end
 * time it is given, which RolesEndTime can work out.
 */
#include "plindor/gm/console/role_figures.hpp"

#include "plindor/config/cache.hpp"
#include "plindor/config/db.hpp"
#include "plindor/config/env.hpp"
#include "plindor/platform/bind/define.hpp"
#include "plindor/platform/orm/scan.hpp"
#include "plindor/service/core/report_cache.hpp"

#include <boost/describe/class.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>
#include <boost/json/value_from.hpp>

#include <chrono>
#include <ctime>
#include <fstream>
#include <map>
#include <sstream>

namespace plindor::gm_services {

PLINDOR_JSON_IMPL(LevelInfo)
PLINDOR_JSON_IMPL(StarInfo)

namespace {

struct RoleNumsRow {
  std::int64_t role_nums = 0;
  std::int64_t count = 0;
};
BOOST_DESCRIBE_STRUCT(RoleNumsRow, (), (role_nums, count))

boost::json::value RowsJson(const std::vector<RoleNumsRow>& rows) {
  boost::json::array out;
  for (const auto& r : rows) out.push_back(boost::json::object{{"role_nums", r.role_nums}, {"count", r.count}});
  return out;
}

// An integer member of a role record; absent or null is 0, any other type a decoding failure.
bool ReadInt(const boost::json::object& o, const char* key, std::int64_t& out) {
  const auto* v = o.if_contains(key);
  // Leaves out as it was, so the caller sets it to 0 beforehand to get 0 for a missing member.
  if (!v || v->is_null()) return true;
  if (v->is_int64()) out = v->as_int64();
  else if (v->is_uint64()) out = static_cast<std::int64_t>(v->as_uint64());
  else return false;
  return true;
}

}  // namespace

Result<std::vector<StarInfo>> GetRoleLevel(const std::string& role_name) {
  std::ifstream in(config::Getenv("ROLE_JSON"), std::ios::binary);
  if (!in) return Fail("无法读取JSON文件");
  std::stringstream text;
  text << in.rdbuf();
  if (in.bad()) return Fail("无法读取JSON文件");
  boost::system::error_code ec;
  auto jv = boost::json::parse(text.str(), ec);
  if (ec || !jv.is_object()) return Fail("Json转换失败");

  // The pointers reach into jv, which must stay alive and unchanged until the loop over records is
  // done.
  std::map<std::string, const boost::json::object*> records;  // keys in text order
  for (const auto& [key, value] : jv.as_object()) {
    if (value.is_null()) continue;
    if (!value.is_object()) return Fail("Json转换失败");
    records[std::string(key)] = &value.as_object();
  }
  std::map<std::int64_t, std::map<std::int64_t, std::int64_t>> smallest;  // star -> level -> id
  for (const auto& [key, record] : records) {
    std::int64_t id = 0, star = 0, level = 0;
    // Types are checked before the name, so one malformed record fails the call even when it
    // belongs to another role.
    if (!ReadInt(*record, "ID", id) || !ReadInt(*record, "Star", star) || !ReadInt(*record, "Level", level))
      return Fail("Json转换失败");
    const auto* name = record->if_contains("Name");
    if (name && !name->is_null() && !name->is_string()) return Fail("Json转换失败");
    if (!name || !name->is_string() || name->as_string() != role_name) continue;
    // Ids 12 and then 7 for star 3, level 1 leave 7: the first is stored, the second finds the
    // level taken and replaces it as the smaller.
    auto [it, fresh] = smallest[star].try_emplace(level, id);
    if (!fresh && id < it->second) it->second = id;
  }
  std::vector<StarInfo> out;
  for (const auto& [star, levels] : smallest) {
    StarInfo s{.Star = star};
    for (const auto& [level, id] : levels) s.Levels.push_back({level, id});
    out.push_back(std::move(s));
  }
  return out;
}

std::int64_t RolesEndTime(std::int64_t emdstamp, std::int64_t now) {
  if (emdstamp > 0) return emdstamp;
  std::time_t t = static_cast<std::time_t>(now);
  std::tm local{};
  localtime_r(&t, &local);
  local.tm_hour = local.tm_min = local.tm_sec = 0;
  // Lets mktime work out whether summer time holds at midnight, which can differ from the hour of
  // now.
  local.tm_isdst = -1;
  // In UTC, now 1700000000 gives midnight 1699920000 and the result 1699919999.
  return static_cast<std::int64_t>(std::mktime(&local)) - 1;
}

Result<boost::json::value> GetUserRolesInfo(std::int64_t end) {
  // The default from RolesEndTime stays the same through a day, so calls that use it look for the
  // same entry.
  std::string key = service::UKey("GetUserRolesInfo", end);
  if (auto cached = config::Cache().GetAs<boost::json::value>(key)) return *cached;
  auto gdb1 = config::GDB1();
  if (!gdb1) return Fail("game database 1 is not configured");
  std::vector<RoleNumsRow> rows;
  // DIV drops the remainder: 95 bytes of roles count as 3, and 20 bytes as 0.
  auto read = orm::DB(gdb1)
                  .Raw("SELECT LENGTH(pm.roles) DIV 30 AS role_nums, COUNT(*) AS count FROM user_account AS ua "
                       "INNER JOIN player_material AS pm ON ua.id = pm.playerid "
                       "WHERE ua.createtime <= ? AND pm.roles IS NOT NULL GROUP BY role_nums ORDER BY role_nums",
                       end)
                  .Scan(rows);
  if (!read) return std::unexpected(read.error());
  boost::json::value data = RowsJson(rows);
  // No rows give JSON null instead of an empty list, and that answer is cached too.
  if (rows.empty()) data = nullptr;
  config::Cache().Set(key, data, std::chrono::hours(3));
  return data;
}

}  // namespace plindor::gm_services
