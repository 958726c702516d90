// Request forms of the server operations: deploy targets, deployments and stops with their logs,
// the scripts' completion callback, and the login routing parameters (drainage, display and
// white-list servers). Plain values, owned by one request's task.
#pragma once

#include "plindor/platform/bind/error.hpp"
#include "plindor/forms/blocks.hpp"
#include "plindor/forms/shared.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace plindor::forms {

// POST /api/deploy/delete
struct DeployDeleteReq : IdReq {
  // Takes its only fields from IdReq; the separate type gives the route its own form.
  PLINDOR_FIELDS(DeployDeleteReq, PLINDOR_BASE(IdReq))
};
PLINDOR_FORM(DeployDeleteReq)

// POST /api/deploy/edit
struct DeployEditReq {
  std::int64_t Id = 0;
  std::int32_t GroupId = 0;
  std::string ContainerName;
  std::string Name;
  std::string ServerType;
  std::string DockerAddr;
  std::string CaPem;
  std::string CertPem;
  std::string KeyPem;
  std::string Remark;
  std::int32_t IsMproom = 0;
  // Unlike most forms here, this one declares no Check, so rules about its values belong to the
  // code that uses it.
  PLINDOR_FIELDS(DeployEditReq, PLINDOR_KEY(Id, "id"), PLINDOR_KEY(GroupId, "group_id"),
                 PLINDOR_KEY(ContainerName, "container_name"), PLINDOR_KEY(Name, "name"),
                 PLINDOR_KEY(ServerType, "server_type"), PLINDOR_KEY(DockerAddr, "docker_addr"),
                 PLINDOR_KEY(CaPem, "ca_pem"), PLINDOR_KEY(CertPem, "cert_pem"), PLINDOR_KEY(KeyPem, "key_pem"),
                 PLINDOR_KEY(Remark, "remark"), PLINDOR_KEY(IsMproom, "is_mproom"))
};
PLINDOR_FORM(DeployEditReq)

// GET /api/deploy/list
struct DeployListReq : ListReq {
  // The key is groupId here but group_id in DeployEditReq, and the width differs too: 64 bits
  // against 32.
  std::int64_t GroupId = 0;
  std::string ContainerName;
  std::string Name;
  // The three list filters use keys ending in [], the usual query spelling for repeated values. An
  // empty list is valid.
  std::vector<std::string> ServerType;
  std::vector<std::string> RunStatus;
  std::vector<std::string> DeployStatus;
  std::optional<bind::BindError> Check();
  PLINDOR_FIELDS(DeployListReq, PLINDOR_BASE(ListReq), PLINDOR_KEY(GroupId, "groupId"),
                 PLINDOR_KEY(ContainerName, "container_name"), PLINDOR_KEY(Name, "name"),
                 PLINDOR_KEY(ServerType, "server_type[]"), PLINDOR_KEY(RunStatus, "run_status[]"),
                 PLINDOR_KEY(DeployStatus, "deploy_status[]"))
};
PLINDOR_FORM(DeployListReq)

// GET /api/deploy/notify: the deploy scripts report back.
struct DeployNotifyReq {
  // Check doesn't look at it, so a report of a failed run is accepted just like one of a
  // successful run.
  std::int64_t Code = 0;
  std::string Msg;
  // The one required field of the callback: without it the report is refused, whatever Code and
  // Msg say.
  std::string TraceID;
  std::string LogFile;
  std::optional<bind::BindError> Check();
  // traceID and logFile are the spellings the scripts must send; changing them here means changing
  // the scripts too.
  PLINDOR_FIELDS(DeployNotifyReq, PLINDOR_KEY(Code, "code"), PLINDOR_KEY(Msg, "msg"),
                 PLINDOR_KEY(TraceID, "traceID"), PLINDOR_KEY(LogFile, "logFile"))
};
PLINDOR_FORM(DeployNotifyReq)

// POST /api/deploy/stop: type 1 stops the target id, type 2 the targets ids.
struct DeployStopReq {
  // Matters for type 1 only, where it must be positive; with type 2 it is ignored.
  std::int64_t Id = 0;
  std::int64_t Type = 0;
  // Both input and result: after a successful Check it holds the final targets for either type,
  // and is never empty.
  std::vector<std::int64_t> Ids;
  std::int64_t StopType = 0;  // 2 or 9
  // Changes Ids, so it has to run before the targets are used.
  std::optional<bind::BindError> Check();
  PLINDOR_FIELDS(DeployStopReq, PLINDOR_KEY(Id, "id"), PLINDOR_KEY(Type, "type"), PLINDOR_KEY(Ids, "ids"),
                 PLINDOR_KEY(StopType, "stop_type"))
};
PLINDOR_FORM(DeployStopReq)

// POST /api/deploy/task: type 1 deploys the target id, type 2 the targets ids.
struct DeployTaskReq {
  std::int64_t Id = 0;
  // Must not be empty, but its format isn't looked at.
  std::string Version;
  std::int64_t Type = 0;
  std::vector<std::int64_t> Ids;
  // Needs at least one entry, each being "all" or a name from one of the two service groups in
  // consts. A new service has to be added to a group there before it can be deployed.
  std::vector<std::string> DeployServ;
  // Resolves the targets first, then tests the version and the services, and stops at the first
  // error.
  std::optional<bind::BindError> Check();
  PLINDOR_FIELDS(DeployTaskReq, PLINDOR_KEY(Id, "id"), PLINDOR_KEY(Version, "version"), PLINDOR_KEY(Type, "type"),
                 PLINDOR_KEY(Ids, "ids"), PLINDOR_KEY(DeployServ, "deployServ"))
};
PLINDOR_FORM(DeployTaskReq)

// GET /api/deployLog/list
struct DeployLogListReq : ListReq {
  // Required although the form is a list query: 0, its default, is refused, so logs are listed for
  // one target at a time.
  std::int64_t DeployId = 0;
  std::optional<bind::BindError> Check();
  PLINDOR_FIELDS(DeployLogListReq, PLINDOR_BASE(ListReq), PLINDOR_KEY(DeployId, "deployId"))
};
PLINDOR_FORM(DeployLogListReq)

// GET /api/deployLog/view
struct DeployLogViewReq {
  std::int64_t Id = 0;
  // Optional as far as Check is concerned, which tests Id alone. It is declared with both log_file
  // and LogFile.
  std::string LogFile;
  std::optional<bind::BindError> Check();
  PLINDOR_FIELDS(DeployLogViewReq, PLINDOR_KEY(Id, "id"), PLINDOR_KEY(LogFile, "log_file", "LogFile"))
};
PLINDOR_FORM(DeployLogViewReq)

// POST /api/drainageServer/edit
struct EditDrainageServerReq {
  // Must hold at least one entry; the values themselves aren't examined. 32 bits wide, while
  // EditWhiteListServerReq uses 64.
  std::vector<std::int32_t> ServerIds;
  std::optional<bind::BindError> Check();
  PLINDOR_FIELDS(EditDrainageServerReq, PLINDOR_KEY(ServerIds, "server_ids"))
};
PLINDOR_FORM(EditDrainageServerReq)

// POST /api/drainageServer/editDisplay
struct EditDisplayServerReq {
  // May be empty, unlike the lists of the neighbouring edits.
  std::vector<std::int32_t> ServerIds;
  // Must be above 0. The spelling "Opend" is also in the request key, so correcting it in one
  // place would break the binding.
  std::int32_t MaxOpendServerId = 0;
  // Not compared with MaxOpendServerId, and 0 is accepted.
  std::int32_t MaxDeployServerId = 0;
  std::optional<bind::BindError> Check();
  PLINDOR_FIELDS(EditDisplayServerReq, PLINDOR_KEY(ServerIds, "server_ids"),
                 PLINDOR_KEY(MaxOpendServerId, "maxOpendServerId"), PLINDOR_KEY(MaxDeployServerId, "maxDeployServerId"))
};
PLINDOR_FORM(EditDisplayServerReq)

// POST /api/drainageServer/editWhiteList
struct EditWhiteListServerReq {
  std::vector<std::int64_t> ServerIds;
  // One text for all players, not a list; splitting it is left to the code that uses it. Empty is
  // valid.
  std::string PlayerIds;
  // Requires a server and empties PlayerIds when it holds nothing but spaces.
  std::optional<bind::BindError> Check();
  PLINDOR_FIELDS(EditWhiteListServerReq, PLINDOR_KEY(ServerIds, "server_ids"), PLINDOR_KEY(PlayerIds, "player_ids"))
};
PLINDOR_FORM(EditWhiteListServerReq)

// GET /api/drainageServer/get
struct GetDrainageServerReq {
  // Accepts every request, since there is no field to test; the same holds for the two forms
  // below.
  std::optional<bind::BindError> Check();
  // The empty list is still written out, so a form without parameters is declared like the others.
  PLINDOR_FIELDS(GetDrainageServerReq)
};
PLINDOR_FORM(GetDrainageServerReq)

// GET /api/drainageServer/getDisplay
struct GetDisplayServerReq {
  std::optional<bind::BindError> Check();
  PLINDOR_FIELDS(GetDisplayServerReq)
};
PLINDOR_FORM(GetDisplayServerReq)

// GET /api/drainageServer/getWhiteList
struct GetWhiteListServerReq {
  std::optional<bind::BindError> Check();
  PLINDOR_FIELDS(GetWhiteListServerReq)
};
PLINDOR_FORM(GetWhiteListServerReq)

}  // namespace plindor::forms
