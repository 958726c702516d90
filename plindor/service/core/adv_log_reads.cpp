#include "plindor/service/core/adv_log_reads.hpp"

#include "plindor/platform/tasks/coalesce.hpp"

#include <algorithm>
#include <cstdint>
#include <string>

namespace plindor::service {

namespace {

// Forced: every read here relies on it.
orm::IndexHint EventServerIndex() { return {orm::IndexHint::Kind::Force, {"event_server_at_idx"}}; }

// The servers the events have, one index dive per server: the next server after the last one
// found. The grouped listing's loose scan sometimes walked the whole event range instead.
Result<std::vector<std::int32_t>> ServersOfEvents(const orm::DB& db, const std::vector<std::int32_t>& events) {
  auto t = query::Use(db).AdvertisementLog();
  const orm::IndexHint hint = EventServerIndex();
  std::vector<std::int32_t> servers;
  for (std::int32_t event : events) {
    std::optional<std::int64_t> last;
    for (;;) {
      auto step = t.Clauses(hint).Where(orm::Cond(t.EventID.Sql() + " = ?", {orm::Value(event)}));
      if (last) step = step.Where(orm::Cond(t.ServerID.Sql() + " > ?", {orm::Value(*last)}));
      std::vector<std::int64_t> next;
      auto read = step.Order(t.ServerID).Limit(1).Pluck(t.ServerID, next);
      if (!read) return std::unexpected(read.error());
      if (next.empty()) break;
      last = next.front();
      servers.push_back(static_cast<std::int32_t>(*last));
    }
  }
  std::ranges::sort(servers);
  servers.erase(std::unique(servers.begin(), servers.end()), servers.end());
  return servers;
}

}  // namespace

Result<std::optional<orm::Do<model::AdvertisementLog>>> AdvLogOfEventsAndServer(
    const orm::DB& db, const std::vector<std::int32_t>& events, std::int64_t server_id) {
  auto t = query::Use(db).AdvertisementLog();
  const orm::IndexHint hint = EventServerIndex();
  orm::Do<model::AdvertisementLog> picked = t.Clauses(hint).Where(t.EventID.In(events));
  if (server_id > 0) return picked.Where(orm::Cond(t.ServerID.Sql() + " = ?", {orm::Value(server_id)}));

  // Every advertising route lists the same servers: requests at the same time share the dives,
  // which then ignore the asking request's deadline since others wait for them too.
  static tasks::Coalesce<Result<std::vector<std::int32_t>>> shared;
  std::string key = std::to_string(reinterpret_cast<std::uintptr_t>(db.handle().get()));
  for (std::int32_t event : events) key += ' ' + std::to_string(event);
  auto servers = shared.Get(key, [&] { return ServersOfEvents(db.WithContext(orm::Context{}), events); });
  if (!servers) return std::unexpected(servers.error());
  if (servers->empty()) return std::nullopt;
  return picked.Where(t.ServerID.In(*servers));
}

}  // namespace plindor::service
