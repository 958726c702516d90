// The outside reads of the chat report service. The player's server and the server names are
// narrow stand-ins for the shared player look-ups and the server selector, reading only the two
// columns each needs; they give way to those once the shared ones are in.
#include "plindor/config/db.hpp"
#include "plindor/platform/log/log.hpp"
#include "plindor/platform/orm/scan.hpp"
#include "plindor/service/chat_report.hpp"

#include <boost/describe/class.hpp>

namespace plindor::service {

namespace {

struct ServerNameRow {
  std::int32_t server_id = 0;
  std::string name;
};
BOOST_DESCRIBE_STRUCT(ServerNameRow, (), (server_id, name))

// The first game database that holds the player decides; its line must be a server number.
Result<std::int32_t> FindPlayerServer(std::int64_t player_id) {
  for (const auto& [server, db] : config::GDBGroup()) {
    if (!db) continue;
    std::vector<std::int32_t> lines;
    auto read = orm::DB(db).Raw("SELECT `line` FROM `player_attr` WHERE `playerid` = ? LIMIT 1", player_id).Scan(lines);
    if (!read) return std::unexpected(read.error());
    if (lines.empty()) continue;
    if (lines.front() > 0) return lines.front();
    break;
  }
  return Fail("用户不存在");
}

std::map<std::int32_t, std::string> ReadServerNames() {
  std::map<std::int32_t, std::string> names;
  std::vector<ServerNameRow> rows;
  auto read = orm::DB(config::DB()).Raw("SELECT `server_id`, `name` FROM `server_option`").Scan(rows);
  if (!read) {
    log::Warn("查询出错 lists err:{}", read.error().message);
    return names;
  }
  for (const auto& r : rows) names[r.server_id] = r.name;
  return names;
}

}  // namespace

ChatReportDeps DefaultChatReportDeps() {
  return {.now = [] { return std::chrono::system_clock::now(); },
          .player_server = FindPlayerServer,
          .server_names = ReadServerNames,
          .chat_log_bucket = config::InitChatLogCOSClient};
}

}  // namespace plindor::service
