#include "plindor/service/core/adv_log_reads.hpp"

#include <boost/describe/class.hpp>

#include <algorithm>

namespace plindor::service {

namespace {

constexpr const char* kEventServerIndex = "event_server_at_idx";

struct EventServer {
  std::int64_t event_id = 0;
  std::int64_t server_id = 0;
};
BOOST_DESCRIBE_STRUCT(EventServer, (), (event_id, server_id))

}  // namespace

Result<std::optional<orm::Do<model::AdvertisementLog>>> AdvLogOfEventsAndServer(
    const orm::DB& db, const std::vector<std::int32_t>& events, std::int64_t server_id) {
  auto t = query::Use(db).AdvertisementLog();
  const orm::IndexHint hint{orm::IndexHint::Kind::Force, {kEventServerIndex}};
  orm::Do<model::AdvertisementLog> picked = t.Clauses(hint).Where(t.EventID.In(events));
  if (server_id > 0) return picked.Where(orm::Cond(t.ServerID.Sql() + " = ?", {orm::Value(server_id)}));

  // Grouped on the index's first two columns: one step per pair, not a walk of the rows.
  std::vector<EventServer> pairs;
  auto read = t.Clauses(hint)
                  .Select(t.EventID.As("event_id"), t.ServerID.As("server_id"))
                  .Where(t.EventID.In(events))
                  .Group(t.EventID, t.ServerID)
                  .Scan(pairs);
  if (!read) return std::unexpected(read.error());
  std::vector<std::int32_t> servers;
  for (const EventServer& p : pairs) servers.push_back(static_cast<std::int32_t>(p.server_id));
  std::ranges::sort(servers);
  servers.erase(std::unique(servers.begin(), servers.end()), servers.end());
  if (servers.empty()) return std::nullopt;
  return picked.Where(t.ServerID.In(servers));
}

}  // namespace plindor::service
