/*
 * Builds the server choices for forms from the server table and the design data, and looks up one
 * server's name. Both selectors share one query and one row conversion, so a table row looks the
 * same in each. They turn a failed read into absent or empty lists, while the name lookup returns
 * the error.
 */
#include "plindor/service/core/server_option.hpp"

#include "plindor/config/db.hpp"
#include "plindor/gmdata/gmdata.hpp"
#include "plindor/platform/log/log.hpp"
#include "plindor/schema/model/server_option.hpp"
#include "plindor/schema/query/query.hpp"

#include <fmt/format.h>

namespace plindor::service {

sServerOption ServerOption;

namespace {

forms::Option AllServers() { return {.Value = boost::json::value(std::int32_t{0}), .Label = "全服", .Name = "全服"}; }

// The number in the label tells servers of the same name apart: name "A" with number 3 gives
// "A(3)".
forms::Option Entry(const model::ServerOption& row) {
  return {.Value = boost::json::value(row.ServerID), .Label = fmt::format("{}({})", row.Name, row.ServerID),
          .Name = row.Name};
}

Result<std::vector<model::ServerOption>> Rows() {
  auto rows = query::Use(config::DB()).ServerOption().Find();
  if (!rows) log::Warn("查询出错 lists err:{}", rows.error().message);
  return rows;
}

}  // namespace

ServerOptions sServerOption::ConfigOption() const {
  ServerOptions out;
  for (const gmdata::Server& s : gmdata::Servers) {
    out.json.push_back({.Value = boost::json::value(s.ServerId), .Label = fmt::format("{}({})", s.ServerName, s.ServerId),
                        .Name = s.ServerName});
  }
  // The design data entries are already in place, so a failed read still returns them.
  auto rows = Rows();
  if (!rows) return out;
  out.list.emplace().push_back(AllServers());
  for (const model::ServerOption& row : *rows) {
    out.list->push_back(Entry(row));
    // Created at the first row, so an empty table leaves it absent while list holds its head
    // entry.
    if (!out.simple) out.simple.emplace();
    out.simple->push_back(Entry(row));
  }
  return out;
}

std::vector<forms::Option> sServerOption::Option() const {
  auto rows = Rows();
  if (!rows) return {};
  std::vector<forms::Option> out{AllServers()};
  for (const model::ServerOption& row : *rows) out.push_back(Entry(row));
  return out;
}

Result<std::string> sServerOption::GetName(std::int32_t server_id) const {
  auto q = query::Use(config::DB());
  auto t = q.ServerOption();
  // Find with a limit gives an empty vector for an unknown number, which keeps that case apart
  // from a failed read.
  auto rows = t.Where(t.ServerID.Eq(server_id)).Limit(1).Find();
  if (!rows) {
    log::Warn("GetName 查询出错 models err:{}", rows.error().message);
    return std::unexpected(rows.error());
  }
  if (rows->empty()) return std::string("未知");
  return rows->front().Name;
}

}  // namespace plindor::service
