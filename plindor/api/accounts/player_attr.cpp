/*
 * Answers views of a single player or account and one ranking, each by binding and checking a form
 * and rendering the service's result. The handlers share the form but not the service: attributes
 * and levels come from PlayerAttr, equipment from PlayerMaterial and sign-ins from Signin.
 */
#include "plindor/api/accounts/player_attr.hpp"

#include "plindor/api/core/admin_bind.hpp"
#include "plindor/forms/player.hpp"
#include "plindor/service/accounts/player_attr.hpp"

namespace plindor::api {

void PlayerAttrGet(http::Context& c) {
  forms::PlayerAttrGetReq form;
  if (!BindChecked(c, form)) return;
  utility::Render(c, service::PlayerAttr.Get(orm::Context(), form.PlayerId));
}

void PlayerAttrGetAll(http::Context& c) {
  forms::PlayerAttrGetAllReq form;
  if (!BindChecked(c, form)) return;
  // Looks up by AccId, where PlayerAttrGet takes a PlayerId; the two identifiers are not
  // interchangeable.
  utility::Render(c, service::PlayerAttr.GetAll(orm::Context(), form.AccId));
}

void LevelRanking(http::Context& c) {
  forms::LevelRankingReq form;
  if (!BindChecked(c, form)) return;
  utility::Render(c, service::PlayerAttr.LevelRanking(orm::Context(), form.Page, form.PerPage, form.ServerId));
}

void PlayerEquipments(http::Context& c) {
  forms::PlayerEquipmentsReq form;
  if (!BindChecked(c, form)) return;
  utility::Render(c, service::PlayerMaterial.Equipments(orm::Context(), form.Page, form.PerPage, form.PlayerId));
}

void SigninCount(http::Context& c) {
  forms::SigninCountReq form;
  if (!BindChecked(c, form)) return;
  utility::Render(c, service::Signin.Count(orm::Context(), form.PlayerId));
}

}  // namespace plindor::api
