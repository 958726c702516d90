// The outside reads of the chat report service: the player's server through the shared player
// look-ups, the server names in one read of server_option.
#include "plindor/config/db.hpp"
#include "plindor/platform/log/log.hpp"
#include "plindor/platform/narrow.hpp"
#include "plindor/platform/orm/scan.hpp"
#include "plindor/service/accounts/chat_report.hpp"
#include "plindor/utility/player/player.hpp"

#include <boost/describe/class.hpp>

namespace plindor::service {

namespace {

struct ServerNameRow {
  std::int32_t server_id = 0;
  std::string name;
};
BOOST_DESCRIBE_STRUCT(ServerNameRow, (), (server_id, name))

Result<std::int32_t> FindPlayerServer(std::int64_t player_id) {
  auto server = player::GetDBByUserId(player_id);
  if (!server) return std::unexpected(server.error());
  // An int64 outside the int32 range becomes an error here rather than a wrapped number:
  // 2147483648 ends the look-up with the message below instead of passing for server -2147483648.
  auto n = Narrow<std::int32_t>(*server);
  if (!n) return Fail("player " + std::to_string(player_id) + " is on server " + std::to_string(*server) +
                      ", past every server number");
  return *n;
}

std::map<std::int32_t, std::string> ReadServerNames() {
  std::map<std::int32_t, std::string> names;
  std::vector<ServerNameRow> rows;
  auto read = orm::DB(config::DB()).Raw("SELECT `server_id`, `name` FROM `server_option`").Scan(rows);
  // A failed read is only logged, so a caller gets the same empty map as for a table without rows
  // and cannot tell the two apart.
  if (!read) {
    log::Warn("查询出错 lists err:{}", read.error().message);
    return names;
  }
  // Assigning through the index lets a later row with the same server_id replace an earlier one.
  // The statement asks for no order, so the database decides which of two such rows comes last.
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
