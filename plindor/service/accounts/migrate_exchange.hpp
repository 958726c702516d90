// The migration check between back ends, test side: asks the release back end of the chosen
// platform whether it knows a player and returns that player's login account. Runs only on a back
// end whose environment is exactly "debug". Stateless; safe from any request thread.
#pragma once

#include "plindor/platform/bind/error.hpp"
#include "plindor/forms/player.hpp"
#include "plindor/forms/shared.hpp"
#include "plindor/utility/serializer.hpp"

#include <chrono>
#include <string_view>
#include <variant>

namespace plindor::service {

inline constexpr std::string_view kMigrateOnRelease = "正式服不允许操作！";
inline constexpr std::string_view kMigrateUnknownPlatform = "请选择正确的服务器！";
inline constexpr std::chrono::seconds kMigratePeerTimeout{15};

// The envelope, the older refusal {code 1, msg}, or a failure for the common error answer.
using MigrateVerifyAnswer = std::variant<utility::Response, forms::Resp, bind::BindError>;

// The environment variable of the platform's release base URL; empty for an unknown platform.
std::string_view ReleaseApiVariable(std::int64_t platform);

MigrateVerifyAnswer CompatibilityTestVerify(const forms::CompatibilityTestVerifyReq& req);

}  // namespace plindor::service
