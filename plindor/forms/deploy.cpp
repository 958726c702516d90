/*
 * Validates the server-operation requests and tidies some of them in place. A Check returns
 * nullopt to accept the form, or the error of the first rule that fails. Deployments and stops
 * share CheckTargets, which leaves the chosen targets in Ids for both types, so code that acts on
 * the targets should read Ids after Check has passed.
 */
#include "plindor/forms/deploy.hpp"

#include "plindor/consts/consts.hpp"
#include "plindor/forms/checker.hpp"
#include "plindor/platform/bind/define.hpp"

#include <algorithm>

namespace plindor::forms {

PLINDOR_FORM_IMPL(DeployDeleteReq)
PLINDOR_FORM_IMPL(DeployEditReq)
PLINDOR_FORM_IMPL(DeployListReq)
PLINDOR_FORM_IMPL(DeployNotifyReq)
PLINDOR_FORM_IMPL(DeployStopReq)
PLINDOR_FORM_IMPL(DeployTaskReq)
PLINDOR_FORM_IMPL(DeployLogListReq)
PLINDOR_FORM_IMPL(DeployLogViewReq)
PLINDOR_FORM_IMPL(EditDrainageServerReq)
PLINDOR_FORM_IMPL(EditDisplayServerReq)
PLINDOR_FORM_IMPL(EditWhiteListServerReq)
PLINDOR_FORM_IMPL(GetDrainageServerReq)
PLINDOR_FORM_IMPL(GetDisplayServerReq)
PLINDOR_FORM_IMPL(GetWhiteListServerReq)

namespace {

// Type 1 targets the one deploy target id, type 2 the positive entries of ids.
std::optional<bind::BindError> CheckTargets(std::int64_t type, std::int64_t id, std::vector<std::int64_t>& ids) {
  // Replaces whatever the request sent in ids: id 7 with ids {3, 4} ends as {7}.
  if (type == 1) {
    if (id <= 0) return CheckFailed("部署ID不能为空");
    ids = {id};
    return std::nullopt;
  }
  if (type == 2) {
    // Filters before the empty test, so {0, -1} is refused while {0, 5} passes as {5}. Duplicates
    // stay.
    std::erase_if(ids, [](std::int64_t v) { return v <= 0; });
    if (ids.empty()) return CheckFailed("请选择需要部署的服务器");
    return std::nullopt;
  }
  return CheckFailed("部署类型是无效的:" + std::to_string(type));
}

}  // namespace

// Accepts every filter, including empty ones.
std::optional<bind::BindError> DeployListReq::Check() { return std::nullopt; }

std::optional<bind::BindError> DeployNotifyReq::Check() {
  if (TraceID.empty()) return CheckFailed("TraceID不能为空");
  return std::nullopt;
}

std::optional<bind::BindError> DeployStopReq::Check() {
  if (auto err = CheckTargets(Type, Id, Ids)) return err;
  // Tested after the targets, so a request wrong in both reports the target error.
  if (StopType != 2 && StopType != 9) return CheckFailed("停服方式是无效的");
  return std::nullopt;
}

std::optional<bind::BindError> DeployTaskReq::Check() {
  if (auto err = CheckTargets(Type, Id, Ids)) return err;
  if (Version.empty()) return CheckFailed("版本号不能为空");
  if (DeployServ.empty()) return CheckFailed("请选择部署服务");
  // The names reach the deploy script and its service lists: only what the console offers.
  for (const auto& name : DeployServ) {
    // Exact match against a group, so case and stray spaces count.
    auto in = [&](const auto& group) { return std::find(group.begin(), group.end(), name) != group.end(); };
    // "all" belongs to neither lookup and is accepted by itself; one unknown name refuses the
    // whole request.
    if (name != "all" && !in(consts::DeployServLoginGroup) && !in(consts::DeployServMorvaGroup))
      return CheckFailed("部署服务是无效的:" + name);
  }
  return std::nullopt;
}

std::optional<bind::BindError> DeployLogListReq::Check() {
  if (DeployId <= 0) return CheckFailed("部署ID不能为空");
  return std::nullopt;
}

std::optional<bind::BindError> DeployLogViewReq::Check() {
  if (Id <= 0) return CheckFailed("操作记录ID不能为空");
  return std::nullopt;
}

std::optional<bind::BindError> EditDrainageServerReq::Check() {
  if (ServerIds.empty()) return CheckFailed("请选择有效的服务器");
  return std::nullopt;
}

std::optional<bind::BindError> EditDisplayServerReq::Check() {
  // Only this limit is tested; ServerIds may be empty here, unlike in the other two edits.
  if (MaxOpendServerId <= 0) return CheckFailed("最大开放服务器ID必须大于0");
  return std::nullopt;
}

std::optional<bind::BindError> EditWhiteListServerReq::Check() {
  if (ServerIds.empty()) return CheckFailed("请选择有效的服务器");
  // A text of spaces only becomes empty, so later code needs a single test for "no players". A
  // text such as " 12 " keeps its spaces.
  if (!PlayerIds.empty() && PlayerIds.find_first_not_of(' ') == std::string::npos) PlayerIds.clear();
  return std::nullopt;
}

std::optional<bind::BindError> GetDrainageServerReq::Check() { return std::nullopt; }
std::optional<bind::BindError> GetDisplayServerReq::Check() { return std::nullopt; }
std::optional<bind::BindError> GetWhiteListServerReq::Check() { return std::nullopt; }

}  // namespace plindor::forms
