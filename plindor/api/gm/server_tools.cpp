/*
 * Reads and sets the server date, and looks up, lists and releases client versions. Handlers that
 * take input bind it through BindOrAnswer, call gm::EditServerDate or a VersionService obtained
 * from FromEnv for that request, and finish with Success. Binding errors are rendered through
 * ErrorResponse, and errors of the operations through RenderCodeOneMsg.
 */
#include "plindor/api/gm/server_tools.hpp"

#include "plindor/api/core/error_response.hpp"
#include "plindor/api/gm/gm_answers.hpp"
#include "plindor/forms/gm.hpp"
#include "plindor/forms/http_bind.hpp"
#include "plindor/gm/clock/server_clock.hpp"
#include "plindor/gm/version/version_service.hpp"
#include "plindor/platform/log/log.hpp"
#include "plindor/utility/serializer.hpp"
#include "plindor/utility/token.hpp"

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

namespace plindor::api {

namespace {

// Prefixes that get the underlying error's message appended directly after "err:". This one is
// shared by GetVersionIndex and VersionList.
constexpr std::string_view kVersionListFailed = "获取版本号列表失败，请联系技术处理. err:";
constexpr std::string_view kReleaseFailed = "更新过程发生错误，请联系技术处理. err:";

// Without an argument the answer carries no data, as after setting the date or releasing a
// version.
void Success(http::Context& c, std::optional<boost::json::value> data = std::nullopt) {
  utility::Render(c, utility::Response{utility::kCodeOK, std::move(data), "OK", {}});
}

// False means the error answer is already rendered, so the caller must return at once or a second
// answer would follow.
template <class Form>
bool BindOrAnswer(http::Context& c, Form& form) {
  if (auto e = forms::Bind(c, form)) {
    utility::Render(c, ErrorResponse(*e));
    return false;
  }
  return true;
}

}  // namespace

void GetServerDate(http::Context& c) { Success(c, boost::json::object{{"date", gm::GetServerDate()}}); }

void EditServerDate(http::Context& c) {
  // Checked before binding, so where the clock may not be set even a malformed request gets this
  // refusal.
  if (!gm::ClockMayBeSet()) return RenderCodeOneMsg(c, gm::kClockRefused);
  forms::EditServerDateReq form;
  if (!BindOrAnswer(c, form)) return;
  const utility::UserClaims* user = utility::CurrentUser(c);
  // A request without claims is passed on as user 0.
  if (auto r = gm::EditServerDate(user ? user->ID : 0, form.Date); !r) return RenderCodeOneMsg(c, r.error().message);
  Success(c);
}

void GetVersionIndex(http::Context& c) {
  forms::GetVersionIndexReq form;
  if (!BindOrAnswer(c, form)) return;
  // Doubled braces print as single ones: version 7 is logged as "GetVersionIndex req:{Version:7}".
  log::Warn("GetVersionIndex req:{{Version:{}}}", form.Version);
  auto index = gm::VersionService::FromEnv().Index(form.Version);
  if (!index) return RenderCodeOneMsg(c, std::string(kVersionListFailed) + index.error().message);
  Success(c, boost::json::object{{"index", std::move(*index)}});
}

void VersionList(http::Context& c) {
  auto names = gm::VersionService::FromEnv().List();
  if (!names) return RenderCodeOneMsg(c, std::string(kVersionListFailed) + names.error().message);
  // Stays null when there are no versions, so versionOptions is then null and not an empty array.
  boost::json::value options = nullptr;
  if (!names->empty()) {
    boost::json::array list;
    // A name serves as both value and label: "v7" becomes {"value":"v7","label":"v7"}.
    for (const std::string& n : *names) list.push_back(boost::json::object{{"value", n}, {"label", n}});
    options = std::move(list);
  }
  Success(c, boost::json::object{{"versionOptions", std::move(options)}});
}

void ReleaseVersion(http::Context& c) {
  forms::ReleaseVersionReq form;
  if (!BindOrAnswer(c, form)) return;
  if (auto r = gm::VersionService::FromEnv().Release(form.Index, form.Version); !r)
    return RenderCodeOneMsg(c, std::string(kReleaseFailed) + r.error().message);
  Success(c);
}

}  // namespace plindor::api
