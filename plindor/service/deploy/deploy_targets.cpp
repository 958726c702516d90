// The deploy targets (list with the container-state refresh, edit, delete) and the run list of
// one target.
#include "plindor/service/deploy/deploy.hpp"

#include "plindor/config/db.hpp"
#include "plindor/platform/orm/id_list.hpp"
#include "plindor/config/env.hpp"
#include "plindor/docker/deploy.hpp"
#include "plindor/forms/paging.hpp"
#include "plindor/platform/log/log.hpp"
#include "plindor/platform/orm/db.hpp"
#include "plindor/platform/orm/exact.hpp"
#include "plindor/platform/orm/record_json.hpp"
#include "plindor/platform/tasks/fan_out.hpp"
#include "plindor/schema/deploy_targets.hpp"
#include "plindor/schema/model/admin_user.hpp"
#include "plindor/schema/model/server_deploy.hpp"
#include "plindor/schema/query/query.hpp"
#include "plindor/service/core/user_envelope.hpp"

#include <boost/json.hpp>
#include <fmt/format.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <utility>

namespace plindor::service {

namespace {

// Limits how often a target's state is written to its row; the hosts themselves are listed on
// every call of List.
constexpr std::int64_t kSyncSeconds = 3;

// Puts a finished page into the common list envelope; total is the number of all matches, not of
// the rows on this page.
boost::json::value ListRes(const forms::Paging& p, std::int64_t total, boost::json::value list) {
  auto res = forms::ListHead(p, total);
  res.List = std::move(list);
  return boost::json::value_from(std::move(res));
}

// "name(id)", or the read's error (not found included).
Result<std::string> TargetAdminName(const query::Query& q, const orm::Context& ctx, std::int64_t admin_id) {
  // A missing administrator is returned as an error too, so the callers decide: both lists keep
  // the row with an empty name and give up only on other errors.
  auto u = q.AdminUser();
  auto row = u.WithContext(ctx).Where(u.ID.Eq(admin_id)).First();
  if (!row) return std::unexpected(row.error());
  return fmt::format("{}({})", row->UserName, admin_id);
}

// The TLS settings for one Docker address, taken from a target row.
struct Host {
  std::string ca, cert, key;
};

}  // namespace

bool ValidContainerName(std::string_view name) {
  // The cast matters: isalnum is undefined for negative values, which a plain char can hold for
  // bytes above 0x7F.
  auto alnum = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; };
  // Needs at least two characters and a letter or digit in front: "a1" and "a-b" pass, while "a",
  // "-a", ".." and "/ab" do not.
  if (name.size() < 2 || !alnum(name[0])) return false;
  return std::all_of(name.begin() + 1, name.end(), [&](char c) { return alnum(c) || c == '_' || c == '.' || c == '-'; });
}

// The newest run is the one with the highest id, whether it was a deployment or a stop. No run at
// all is a valid state with its own value, so only a real read failure becomes an error.
Result<std::int32_t> sDeploy::getLastDeployStatus(const orm::Context& ctx, std::int64_t deploy_id) const {
  auto lt = query::Use(config::DB()).ServerDeployLog();
  auto last = lt.WithContext(ctx).Where(lt.DeployID.Eq(deploy_id)).Order(lt.ID.Desc()).First();
  if (last) return last->Status;
  if (orm::IsRecordNotFound(last.error())) return schema::kDeployNone;
  return std::unexpected(last.error());
}

// Reads the matching rows, asks their Docker hosts side by side, works out each row, and only then
// filters by status and cuts the page. The paging cannot be left to the database, because the
// deploy status filtered on comes from the newest run and not from the target's row.
utility::Response sDeploy::List(const orm::Context& ctx, std::int64_t page, std::int64_t page_size, std::int64_t,
                                const std::string& container_name, const std::string& name,
                                const std::vector<std::string>& server_types,
                                const std::vector<std::string>& run_statuses,
                                const std::vector<std::string>& deploy_statuses) const {
  auto checked = forms::CalculatePage(page, page_size, "pageSize");
  if (!checked) return utility::Err(utility::kCodeBadInput, checked.error().message);
  const forms::Paging& paging = *checked;
  auto q = query::Use(config::DB());
  auto t = q.ServerDeploy();
  // Edit stores the same setting in each new target, so a target shows only under the mode it was
  // created in.
  auto s = t.WithContext(ctx).Where(orm::EqExact(t.Environment, config::Getenv("ADMIN_MODE")));
  if (!name.empty()) s = s.Where(t.Name.Like(name));
  if (!container_name.empty()) s = s.Where(t.ContainerName.Like(container_name));
  if (!server_types.empty()) s = s.Where(t.ServerType.In(orm::DistinctIds(server_types)));
  s = s.Order(t.ServerType, t.ID.Desc());
  // Used only to skip the read when nothing matches; the total in the answer is counted after the
  // status filters.
  auto count = s.Count();
  if (!count) return utility::Err(utility::kCodeBadInput, "查询出错 count", count.error());
  std::vector<model::ServerDeploy> rows;
  if (*count > 0) {
    auto read = s.Find();
    if (!read) return utility::Err(utility::kCodeBadInput, "查询出错 lists", read.error());
    rows = std::move(*read);
  }

  // One listing per host, with the TLS files of the first row naming it.
  std::map<std::string, Host> hosts;
  for (const auto& r : rows) hosts.try_emplace(r.DockerAddr, Host{r.CaPem, r.CertPem, r.KeyPem});
  if (!hosts.empty()) {
    std::string text;
    for (const auto& [addr, h] : hosts) text += fmt::format(" {}:{{CaPem:{} CertPem:{} KeyPem:{}}}", addr, h.ca, h.cert, h.key);
    log::Info("dockerMap:map[{}]", text.empty() ? text : text.substr(1));
  }
  // Keyed by host and name: a same-named container of another host says nothing of this target.
  std::map<std::pair<std::string, std::string>, std::string> states;
  std::set<std::string> unlisted;
  // Side by side, so that a silent host costs the list its own deadline once, not once per host.
  std::vector<std::pair<std::string, Host>> listing(hosts.begin(), hosts.end());
  // Sized before the tasks start, so each one writes to its own slot and no lock is needed.
  std::vector<Result<std::vector<docker::Container>>> listed(listing.size());
  std::vector<std::function<void()>> reads;
  for (std::size_t i = 0; i < listing.size(); ++i) {
    // The index is captured by value because the loop variable moves on. The rest is captured by
    // reference, so these locals have to outlive the tasks; the results are read right after
    // RunAll and rely on all tasks being done.
    reads.push_back([&, i] {
      const auto& [addr, h] = listing[i];
      log::Info("info:{{CaPem:{} CertPem:{} KeyPem:{}}}", h.ca, h.cert, h.key);
      listed[i] = docker::GetContainerList(ctx, addr, h.ca, h.cert, h.key);
    });
  }
  tasks::Shared().RunAll(std::move(reads));
  for (std::size_t i = 0; i < listing.size(); ++i) {
    const std::string& addr = listing[i].first;
    // A host that fails is remembered and does not fail the list; its targets are shown all the
    // same.
    if (!listed[i]) {
      log::Error("获取{} docker列表失败:{}", addr, listed[i].error().message);
      unlisted.insert(addr);
      continue;
    }
    // Only a container's first name is used. It carries a leading "/", which the lookup further
    // down adds to the target's name.
    for (const auto& c : *listed[i])
      if (!c.names.empty()) states[{addr, c.names.front()}] = c.state;
  }

  orm::Time now = orm::Time::Now();
  boost::json::array out;
  for (const auto& r : rows) {
    boost::json::object row = orm::ToJson(r).as_object();
    std::string admin_name;
    bool skip = false;
    if (r.AdminID > 0) {
      auto n = TargetAdminName(q, ctx, r.AdminID);
      if (n) {
        admin_name = std::move(*n);
      } else {
        log::Warn("deploy list admin {} err:{}", r.AdminID, n.error().message);
        if (!orm::IsRecordNotFound(n.error())) return utility::Err(utility::kCodeBadInput, "查询出错 admin", n.error());
        // A target whose administrator is gone stays in the list with an empty name, but its state
        // is not refreshed and its deploy status is not taken from the newest run.
        skip = true;
      }
    }
    if (!skip) {
      // Due when never synced or when more than three seconds have passed: after a sync at second
      // 10.0 the row is not due at 13.0 but is at 13.1.
      bool due = r.LastSyncAt.IsZero() || r.LastSyncAt.UnixMicro() + kSyncSeconds * 1'000'000 < now.UnixMicro();
      // A target of a host that could not be listed reads as missing: nothing there can be
      // reached. Only its state and sync time are written.
      if (due) {
        auto it = states.find({r.DockerAddr, "/" + r.ContainerName});
        // Three cases: a silent host or an unknown container reads as missing, the state "running"
        // as running, and any other state, such as "exited", as stopped.
        std::int32_t state = unlisted.contains(r.DockerAddr) || it == states.end() ? schema::kContainerMissing
                             : it->second == "running"                              ? schema::kContainerRunning
                                                                                    : schema::kContainerStopped;
        auto w = t.WithContext(ctx).Where(t.ID.Eq(r.ID)).Updates(
            std::map<std::string, orm::Value>{{"run_status", orm::Value(state)}, {"last_sync_at", orm::Value(now)}});
        if (!w) log::Warn("deploy list state of {} err:{}", r.ID, w.error().message);
      }
      auto status = getLastDeployStatus(ctx, r.ID);
      if (!status) return utility::Err(utility::kCodeBadInput, "查询出错 deploy_status", status.error());
      // Overrides the value from the target's row, so both the answer and the filter below use the
      // newest run's status.
      row["deploy_status"] = *status;
    }
    row["adminName"] = admin_name;
    out.push_back(std::move(row));
  }

  // Compares as text, so a wanted "3" matches 3 and "03" does not. The value must be held as a
  // signed integer, since as_int64 fails on another kind.
  auto keep = [](const boost::json::value& v, const std::vector<std::string>& wanted) {
    std::string text = std::to_string(v.as_int64());
    return std::find(wanted.begin(), wanted.end(), text) != wanted.end();
  };
  boost::json::array filtered;
  for (auto& row : out) {
    // An empty list of wanted values means no restriction; when both lists are given a row has to
    // pass both.
    if (!run_statuses.empty() && !keep(row.as_object().at("run_status"), run_statuses)) continue;
    if (!deploy_statuses.empty() && !keep(row.as_object().at("deploy_status"), deploy_statuses)) continue;
    filtered.push_back(std::move(row));
  }
  // The span is half open, from First up to but not including Last, and indexes the filtered rows,
  // which keep the order of the query.
  forms::PageSpan span = forms::PageRange(paging, filtered.size());
  boost::json::array paged;
  for (std::size_t i = span.First; i < span.Last; ++i) paged.push_back(std::move(filtered[i]));
  // Moving rows into the page leaves the size of the filtered array unchanged, so it still gives
  // the full total here.
  return Ok("OK", ListRes(paging, static_cast<std::int64_t>(filtered.size()), std::move(paged)));
}

// An id of 0 or below creates, any other changes. On creation the name, type and address must all
// be valid; on a change an empty one of them skips its check, and a filled one is checked as
// strictly as for a new target.
utility::Response sDeploy::Edit(const DeployCaller& caller, const forms::DeployEditReq& req) const {
  bool create = req.Id <= 0;
  // The name reaches the Engine's request paths, the type the script URL, the address its client:
  // refused before any write.
  if ((create || !req.ContainerName.empty()) && !ValidContainerName(req.ContainerName))
    return utility::Err(utility::kCodeBadInput, "容器名称不合法", Error("invalid container name: " + req.ContainerName));
  if ((create || !req.ServerType.empty()) && !docker::ValidServerType(req.ServerType))
    return utility::Err(utility::kCodeBadInput, "服务器类型不合法", Error("invalid server type: " + req.ServerType));
  if (create || !req.DockerAddr.empty())
    if (auto addr = docker::ParseDockerAddr(req.DockerAddr); !addr)
      return utility::Err(utility::kCodeBadInput, "Docker地址不合法", addr.error());

  model::ServerDeploy row;
  row.GroupID = req.GroupId;
  row.ServerType = req.ServerType;
  row.ContainerName = req.ContainerName;
  row.Name = req.Name;
  row.DockerAddr = req.DockerAddr;
  row.CaPem = req.CaPem;
  row.CertPem = req.CertPem;
  row.KeyPem = req.KeyPem;
  row.Remark = req.Remark;
  orm::DB db = orm::DB(config::DB()).WithContext(caller.ctx);
  if (create) {
    // Environment, creator and creation time are set only for a new target. List selects by this
    // environment, so a wrong value would hide the target.
    row.Environment = config::Getenv("ADMIN_MODE");
    row.AdminID = caller.admin_id;
    row.CreatedAt = orm::Time::Now();
    if (auto c = schema::CreateDeployTarget(db, row); !c) return WriteFailed(c.error());
    // Success without a new id is treated as a failed creation.
    if (row.ID <= 0) return utility::Err(utility::kCodeBadInput, "创建失败，请稍后重试！");
    return Ok();
  }
  row.ID = req.Id;
  // Taken from the request only on a change; a new target keeps the model's default.
  row.IsMproom = req.IsMproom;
  if (auto u = schema::UpdateDeployTarget(db, row, orm::Time::Now()); !u) return WriteFailed(u.error());
  return Ok();
}

utility::Response sDeploy::Delete(const orm::Context& ctx, std::int64_t id) const {
  // Refused before any statement is built, so an id left at 0 never reaches the database.
  if (id <= 0) return utility::Err(utility::kCodeBadInput, "ID不能空，删除失败！");
  auto t = query::Use(config::DB()).ServerDeploy();
  if (auto d = t.WithContext(ctx).Where(t.ID.Eq(id)).Delete(); !d) return WriteFailed(d.error());
  return Ok();
}

// Pages in the database, unlike List, because nothing here is filtered after the read. The count
// is taken before offset and limit, so it covers all runs of the target.
utility::Response sDeploy::LogList(const orm::Context& ctx, std::int64_t page, std::int64_t page_size,
                                   std::int64_t deploy_id) const {
  auto checked = forms::CalculatePage(page, page_size, "pageSize");
  if (!checked) return utility::Err(utility::kCodeBadInput, checked.error().message);
  const forms::Paging& paging = *checked;
  auto q = query::Use(config::DB());
  auto lt = q.ServerDeployLog();
  auto s = lt.WithContext(ctx).Where(lt.DeployID.Eq(deploy_id)).Order(lt.ID.Desc());
  auto count = s.Count();
  if (!count) return utility::Err(utility::kCodeBadInput, "查询出错 count", count.error());
  // Stays null when the target has no runs; a page beyond the last one gives an empty array
  // instead.
  boost::json::value list = nullptr;
  if (*count > 0) {
    auto rows = s.Offset(paging.Offset).Limit(paging.PerPage).Find();
    if (!rows) return utility::Err(utility::kCodeBadInput, "查询出错 lists", rows.error());
    boost::json::array out;
    for (const auto& r : *rows) {
      boost::json::object row = orm::ToJson(r).as_object();
      std::string admin_name;
      // Runs started without a login have admin id 0 and keep an empty name without a lookup.
      if (r.AdminID > 0) {
        auto n = TargetAdminName(q, ctx, r.AdminID);
        if (n) {
          admin_name = std::move(*n);
        } else {
          log::Warn("deploy log list admin {} err:{}", r.AdminID, n.error().message);
          if (!orm::IsRecordNotFound(n.error()))
            return utility::Err(utility::kCodeBadInput, "查询出错 admin", n.error());
        }
      }
      row["adminName"] = admin_name;
      out.push_back(std::move(row));
    }
    list = std::move(out);
  }
  return Ok("OK", ListRes(paging, *count, std::move(list)));
}

}  // namespace plindor::service
