// The login routing parameters that the game's login servers read from etcd: the default gates
// (drainage servers), the newer servers with the highest opened and deployed ids (displayed
// servers) and the per-server player white list. Stateless apart from its key prefix; one shared
// instance, safe from any request thread.
#pragma once

#include "plindor/platform/error.hpp"
#include "plindor/platform/orm/context.hpp"
#include "plindor/utility/serializer.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace plindor::etcd {
class Client;
}

namespace plindor::service {

inline constexpr std::string_view kLoginParamsPrefix = "morva/servers/loginparams/";

class sDrainageServer {
 public:
  // An empty prefix takes the running one (see LoginParamsPrefix); no client: the shared one.
  explicit sDrainageServer(std::string prefix = {}, const etcd::Client* client = nullptr)
      : prefix_(std::move(prefix)), client_(client) {}

  utility::Response Get(const orm::Context& ctx) const;
  utility::Response Edit(const orm::Context& ctx, const std::vector<std::int32_t>& server_ids) const;
  utility::Response GetDisplay(const orm::Context& ctx) const;
  // The three keys are written in one transaction: all or none.
  utility::Response EditDisplay(const orm::Context& ctx, const std::vector<std::int32_t>& server_ids,
                                std::int32_t max_opend_server_id, std::int32_t max_deploy_server_id) const;
  utility::Response GetWhiteList(const orm::Context& ctx) const;
  utility::Response EditWhiteList(const orm::Context& ctx, const std::vector<std::int64_t>& server_ids,
                                  const std::string& player_ids) const;

  std::string key() const { return Key("defaultGates"); }
  std::string newerServersKey() const { return Key("newerServers"); }
  std::string maxOpendServerIdKey() const { return Key("maxOpendServerId"); }
  std::string maxDeployServerId() const { return Key("maxDeployServerId"); }
  std::string whiteListKey() const { return Key("serverWhiteList"); }

 private:
  std::string Key(std::string_view leaf) const;
  Result<const etcd::Client*> Client() const;

  std::string prefix_;
  const etcd::Client* client_ = nullptr;
};

extern const sDrainageServer DrainageServer;

// kLoginParamsPrefix; a debug back end (ADMIN_MODE "debug") may move it with
// LOGIN_PARAMS_ETCD_PREFIX so that test back ends sharing one etcd stay apart.
std::string LoginParamsPrefix();

// A number as the login servers read these keys: optional sign; 0x, 0o or a lone leading 0, 0b
// for bases 16, 8, 2, else decimal; single underscores between digits or after the prefix; a
// trailing dot and zeros ("12.0") dropped first; no blanks. Nothing when the text does not read
// or leaves 64 bits.
std::optional<std::int64_t> ReadRoutingNumber(std::string_view text);

// A white list key: optional sign and decimal digits only. Nothing when it does not read or
// leaves 64 bits.
std::optional<std::int64_t> ReadDecimalId(std::string_view text);

}  // namespace plindor::service
