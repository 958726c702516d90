// The deploy service: deployments and stops of game-server containers, the scripts' completion
// callback with its log and process checks, and the sweep that closes runs whose script never
// called back. Stateless (everything lives in the back-end database); one shared instance.
#pragma once

#include "plindor/forms/deploy.hpp"
#include "plindor/platform/error.hpp"
#include "plindor/platform/orm/context.hpp"
#include "plindor/platform/orm/time.hpp"
#include "plindor/schema/model/server_deploy_log.hpp"
#include "plindor/utility/serializer.hpp"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace plindor::service {

// server_deploy_log.status and publish_type.
inline constexpr std::int32_t kRunRunning = 2;
inline constexpr std::int32_t kRunSucceeded = 3;
inline constexpr std::int32_t kRunFailed = 4;
inline constexpr std::int32_t kPublishDeploy = 1;
inline constexpr std::int32_t kPublishStop = 2;
inline constexpr std::int64_t kMsgTypeDeploy = 91;

// Who asks and under what context; admin_id 0 when the request carried no login.
struct DeployCaller {
  orm::Context ctx;
  std::int64_t admin_id = 0;
};

// One run with the cleaned text of its log file.
struct DeployLogViewModel {
  model::ServerDeployLog run;
  std::string LogContent;
};

class sDeploy {
 public:
  // The targets of the running environment, each refreshed from its Docker host at most once in
  // three seconds, with the status of its newest run; filtered and paged in memory.
  utility::Response List(const orm::Context& ctx, std::int64_t page, std::int64_t page_size, std::int64_t group_id,
                         const std::string& container_name, const std::string& name,
                         const std::vector<std::string>& server_types, const std::vector<std::string>& run_statuses,
                         const std::vector<std::string>& deploy_statuses) const;
  // Creates (id 0 or below) or changes a target; the container name and the Engine address are
  // checked before anything is written.
  utility::Response Edit(const DeployCaller& caller, const forms::DeployEditReq& req) const;
  utility::Response Delete(const orm::Context& ctx, std::int64_t id) const;
  // The runs of one target, newest first.
  utility::Response LogList(const orm::Context& ctx, std::int64_t page, std::int64_t page_size,
                            std::int64_t deploy_id) const;
  // The status of the target's newest run, 1 when it has none; a failed read is its error.
  Result<std::int32_t> getLastDeployStatus(const orm::Context& ctx, std::int64_t deploy_id) const;

  utility::Response Task(const DeployCaller& caller, std::int64_t id, const std::string& version, std::int64_t type,
                         const std::vector<std::int64_t>& ids, const std::vector<std::string>& deploy_serv) const;
  utility::Response Stop(const DeployCaller& caller, std::int64_t id, std::int64_t type,
                         const std::vector<std::int64_t>& ids, std::int64_t stop_type) const;
  // The script's outcome of a running run, or of one the sweep closed as timed out: the later
  // report is the truth, and its note keeps the sweep's. A run closed any other way refuses it.
  utility::Response Notify(const orm::Context& ctx, std::int64_t code, std::string msg, const std::string& trace_id,
                           const std::string& log_file) const;

  // One run with its log for the console; the requested path counts only for a role that may
  // change the server configuration.
  utility::Response LogView(const orm::Context& ctx, std::int64_t run_id, const std::string& log_file,
                            std::int64_t role_id) const;

  // The run, its target and its log. The requested path is used only when the run has none and
  // the caller may name one; a path with a ".." segment is refused.
  struct LogRead {
    std::optional<DeployLogViewModel> view;
    std::optional<Error> error;
  };
  LogRead getDeployLog(const orm::Context& ctx, std::int64_t run_id, const std::string& requested,
                       bool may_request_path) const;

  // Closes every run still at status 2 that started before now - deadline as timed out, with a
  // note that begins "部署超时："; the number closed. A callback that comes later still counts.
  Result<int> CloseTimedOutRuns(orm::Time now, std::chrono::seconds deadline) const;
};

extern const sDeploy Deploy;

// Role 1, or an enabled role holding permission 7 ("服务配置修改"); a role without a row may not.
Result<bool> MayNameLogPath(std::int64_t role_id);

// A container name as the Engine accepts it, without the leading "/".
bool ValidContainerName(std::string_view name);

// DEPLOY_RUN_TIMEOUT_MINUTES, 30 when unset or not a positive number.
std::chrono::seconds DeployRunDeadline();

// The rest of the first line holding the marker, after it; lines may be of any length.
Result<std::string> extractFromFlagToEnd(std::string_view text, std::string_view marker);
// The log text as the operators read it: UTF-8 with U+FFFD for bad bytes, no NUL, no 01 10 pair,
// no coloured INFO label. Frame headers must be stripped before.
std::string CleanDeployLog(std::string_view text);
// Whether a path has a ".." segment.
bool HasDotDotSegment(std::string_view path);

}  // namespace plindor::service
