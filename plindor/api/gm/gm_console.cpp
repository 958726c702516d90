/*
 * Serves the GM console. The reads take their data from gm_services or the environment and mostly
 * answer through RenderOk, a forms::Resp with code 0. Failures differ by handler:
 * RenderGmFailure's code 1, ErrorResponse for a form that Bind refuses, and code 500 for the role
 * figures. From UpdatePlayerElRank down no service is called; those handlers check the form and
 * answer.
 */
#include "plindor/api/gm/gm_console.hpp"

#include "plindor/api/core/admin_bind.hpp"
#include "plindor/api/gm/gm_answers.hpp"
#include "plindor/config/env.hpp"
#include "plindor/forms/gm.hpp"
#include "plindor/forms/shared.hpp"
#include "plindor/gm/console/console_settings.hpp"
#include "plindor/gm/console/role_figures.hpp"
#include "plindor/gmdata/gmdata.hpp"

#include <boost/json/value_from.hpp>

#include <charconv>
#include <chrono>

namespace plindor::api {

namespace {

// data defaults to null, so a bare RenderOk(c) still sends the data key.
void RenderOk(http::Context& c, boost::json::value data = nullptr) {
  utility::RenderJson(c, boost::json::value_from(forms::Resp{0, "", std::move(data)}));
}

// Reads a whole decimal number from the query, or 0 for anything else: "120" gives 120 and "-5"
// gives -5, but "12x", "+5" and an empty text give 0.
std::int64_t QueryInt(const http::Context& c, std::string_view key) {
  std::string text = c.Query(key);
  std::int64_t n = 0;
  auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  // ec catches text without digits and values beyond 64 bits. The pointer test catches trailing
  // characters, since "12x" parses as 12 without an error.
  return ec == std::errc() && p == text.data() + text.size() ? n : 0;
}

}  // namespace

void GetConfig(http::Context& c) { RenderOk(c, gm_services::BootConfig()); }

void GetJSONPath(http::Context& c) {
  // The two values are joined as they are, so "/data" and "7" give "/data/7".
  RenderOk(c, boost::json::string(config::Getenv("JSON_PATH") + "/" + config::Getenv("JSON_VERSION")));
}

void SetNewJsonPath(http::Context& c) {
  auto form = BindLoosely<forms::SetConfPathReq>(c, RenderGmFailure);
  if (!form) return;
  auto switched = gm_services::SetNewJsonPath(form->Path);
  // Tested first because the next check takes every failure; a failed item load leaves through
  // JSONErrorExit instead of the code 1 reply.
  if (!switched && switched.error().code == gmdata::kItemLoadFailed)
    return utility::JSONErrorExit(c, switched.error().message);
  if (!switched) return RenderGmFailure(c, switched.error().message);
  RenderOk(c);
}

void GetAllMaterials(http::Context& c) { RenderOk(c, gm_services::AllMaterials()); }
void GetAllEquipments(http::Context& c) { RenderOk(c, gm_services::AllEquipments()); }
void GetAllTalents(http::Context& c) { RenderOk(c, gm_services::AllTalents()); }
void GetAllGoods(http::Context& c) { RenderOk(c, gm_services::AllGoods()); }
void GetAllChapters(http::Context& c) { RenderOk(c, gm_services::AllChapters()); }

void GetRoleLevel(http::Context& c) {
  forms::GetRoleLevelReq form;
  if (auto e = forms::Bind(c, form)) return utility::Render(c, ErrorResponse(*e));
  // The name comes from the query itself; the bound form only decides whether to go on.
  auto table = gm_services::GetRoleLevel(c.Query("role_name"));
  if (!table) return RenderGmFailure(c, table.error().message);
  // An empty table is sent as null, not as an empty container.
  RenderOk(c, table->empty() ? boost::json::value(nullptr) : boost::json::value_from(*table));
}

void GetUserRolesInfo(http::Context& c) {
  auto now = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
  // A missing or malformed stamp arrives as 0, so RolesEndTime gets the current time in seconds
  // beside it.
  auto rows = gm_services::GetUserRolesInfo(gm_services::RolesEndTime(QueryInt(c, "emdstamp"), now.count()));
  // 500 and 200 are codes in the JSON body; success on this route is 200, not the 0 of RenderOk.
  if (!rows) return utility::RenderJson(c, boost::json::object{{"code", 500}, {"msg", rows.error().message}});
  utility::RenderJson(c, boost::json::object{{"code", 200}, {"data", std::move(*rows)}});
}

void UpdatePlayerElRank(http::Context& c) {
  auto form = BindLoosely<forms::UpdatePlayerElRankReq>(c, RenderGmFailure);
  if (!form) return;
  // The player id must be at least 1, but a room count of 0 is accepted.
  if (form->PlayerId <= 0 || form->RoomCount < 0) return RenderGmFailure(c, "参数不可用");
  RenderOk(c);
}

void AddRoleExp(http::Context& c) {
  forms::UpdateRoleReq form;
  if (auto e = forms::Bind(c, form)) return utility::Render(c, ErrorResponse(*e));
  utility::Render(c, utility::Response{utility::kCodeOK, std::nullopt, "OK", {}});
}

// These three only answer, once their form binds: a body that isn't one is refused, not taken.
void AddRoleStamina(http::Context& c) {
  forms::UpdateRoleReq form;
  if (auto e = forms::BindJSON(c, form)) return utility::Render(c, ErrorResponse(*e));
  RenderOk(c);
}

void UpgradeRole(http::Context& c) {
  forms::UpgradeRoleReq form;
  if (auto e = forms::Bind(c, form)) return utility::Render(c, ErrorResponse(*e));
  RenderOk(c);
}

void UpdateSwitcher(http::Context& c) {
  forms::UpdateSwitcherReq form;
  if (auto e = forms::Bind(c, form)) return utility::Render(c, ErrorResponse(*e));
  RenderOk(c);
}

}  // namespace plindor::api
