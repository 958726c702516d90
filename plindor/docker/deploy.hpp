// The commands the back end runs in the game containers through their Docker Engine: the deploy
// and stop scripts, a file read and the process list, plus the host's container list. Every call
// makes its own client and closes it; nothing is shared, so any thread may call them.
#pragma once

#include "plindor/docker/engine.hpp"
#include "plindor/platform/error.hpp"
#include "plindor/platform/orm/context.hpp"
#include "plindor/schema/model/server_deploy.hpp"
#include "plindor/schema/model/server_deploy_log.hpp"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace plindor::docker {

struct PushDeployTaskInput {
  orm::Context Ctx;
  model::ServerDeploy Deploy;
  model::ServerDeployLog Log;
  std::vector<std::string> DeployServ;
};

struct PushDeployStopInput {
  orm::Context Ctx;
  model::ServerDeploy Deploy;
  model::ServerDeployLog Log;
  std::int64_t StopType = 0;
};

struct ReadDeployLogInput {
  orm::Context Ctx;
  model::ServerDeploy Deploy;
  std::string LogFile;
};

struct MorvaProcessInput {
  orm::Context Ctx;
  model::ServerDeploy Deploy;
};

// One shell word: 'text', each ' inside written as '\''.
std::string ShellQuote(std::string_view value);

// A server type names a script in a URL: letters, digits, '_' and '-' only, at least one.
bool ValidServerType(std::string_view server_type);

// The script URL of a server type and publish type (2 stop, else deployment); empty when the
// environment selects no variant.
std::string getDeployScript(std::string_view server_type, std::int32_t publish_type);

// packs, starts, stops; three empty texts when a full deployment has no configured list.
std::array<std::string, 3> ParseDeployServArgs(std::string_view server_type,
                                               const std::vector<std::string>& deploy_serv, std::int32_t is_mproom);

// The command texts run through "sh -c".
std::string DeployChain(const model::ServerDeploy& target, const model::ServerDeployLog& run,
                        const std::array<std::string, 3>& lists);
std::string StopChain(const model::ServerDeploy& target, const model::ServerDeployLog& run, std::int64_t stop_type);
std::string CatCommand(std::string_view path);
std::string ProcessListCommand(std::string_view container_name);

Result<EngineClient> newAPIClient(std::string_view addr);
Result<EngineClient> newTLSAPIClient(std::string_view addr, std::string_view ca, std::string_view cert,
                                     std::string_view key);

// A client for the target's host whose container exists and runs. The client is also handed back
// with a failed container check (`client` set, error in `error`).
struct StrictClient {
  std::optional<EngineClient> client;
  std::optional<Error> error;
};
StrictClient newStrictClient(const orm::Context& ctx, const model::ServerDeploy& target);

Result<void> PushDeployTask(const PushDeployTaskInput& in);
Result<void> PushDeployStop(const PushDeployStopInput& in);
// Raw attached output, frame headers included.
Result<std::string> ReadDeployLog(const ReadDeployLogInput& in);
Result<std::string> GetMorvaProcess(const MorvaProcessInput& in);
Result<std::vector<Container>> GetContainerList(const orm::Context& ctx, std::string_view addr, std::string_view ca,
                                                std::string_view cert, std::string_view key);

// The payloads of a multiplexed exec stream in order, headers removed. A stream that does not
// start with a frame header (a terminal stream) comes back as it is; a cut last frame keeps what
// arrived.
std::string Demultiplex(std::string_view raw);

}  // namespace plindor::docker
