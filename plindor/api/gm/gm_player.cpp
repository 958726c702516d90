/*
 * Runs the GM's actions on players and accounts. The grants bind loosely and answer a bad form
 * with RenderGmFailure; the account handlers use BindChecked and just return when it fails.
 * Outcomes of gm_services calls end in RenderResp, except that account failures are first turned
 * into the utility error envelope.
 */
#include "plindor/api/gm/gm_player.hpp"

#include "plindor/api/core/admin_bind.hpp"
#include "plindor/api/gm/gm_answers.hpp"
#include "plindor/forms/gm.hpp"
#include "plindor/forms/shared.hpp"
#include "plindor/gm/player_actions.hpp"
#include "plindor/utility/token.hpp"

#include <boost/json/value_from.hpp>

namespace plindor::api {

namespace {

// A default Resp is the success reply; only a failure overwrites its code and message.
void RenderResp(http::Context& c, const Result<void>& done) {
  forms::Resp resp;
  if (!done) {
    resp.Code = 1;
    resp.Msg = done.error().message;
  }
  utility::RenderJson(c, boost::json::value_from(resp));
}

// CurrentUser may return null, in which case the operator id passed on is 0.
std::int64_t OperatorId(const http::Context& c) {
  const utility::UserClaims* claims = utility::CurrentUser(c);
  return claims ? claims->ID : 0;
}

}  // namespace

void AddMaterial(http::Context& c) {
  auto form = BindLoosely<forms::AddMaterialReq>(c, RenderGmFailure);
  if (!form) return;
  RenderResp(c, gm_services::AddMaterial(OperatorId(c), form->UserId, form->Id, form->Count));
}

void AddEquipment(http::Context& c) {
  // Shares AddMaterialReq with AddMaterial, which does not pass on SuitName or Equipments.
  auto form = BindLoosely<forms::AddMaterialReq>(c, RenderGmFailure);
  if (!form) return;
  RenderResp(c, gm_services::AddEquipment(OperatorId(c), form->UserId, form->Id, form->Count, form->SuitName,
                                          form->Equipments));
}

void AddGift(http::Context& c) {
  auto form = BindLoosely<forms::AddGiftReq>(c, RenderGmFailure);
  if (!form) return;
  RenderResp(c, gm_services::AddGift(*form));
}

void AddCoin(http::Context& c) {
  forms::AddCoinReq form;
  if (auto e = forms::BindJSONLoosely(c, form)) return RenderGmFailure(c, e->message);
  RenderResp(c, gm_services::AddCoin(OperatorId(c), form));
}

void DeleteAccount(http::Context& c) {
  forms::DeleteUserAccountReq form;
  if (!BindChecked(c, form)) return;
  auto done = gm_services::DeleteAccount(form.AccId);
  // Failures leave here, so the RenderResp below only ever writes the success reply.
  if (!done) return utility::Render(c, ErrorResponse(done.error()));
  RenderResp(c, done);
}

void OpenAccount(http::Context& c) {
  forms::OpenAccountReq form;
  if (!BindChecked(c, form)) return;
  auto done = gm_services::OpenAccount(form.UserId);
  // Must precede the general check, which would otherwise answer a failed write with the plain
  // ErrorResponse and lose its own code.
  if (!done && done.error().write_failed)
    return utility::Render(c, utility::Err(utility::kCodeWriteFailed, "数据库操作失败", done.error().error));
  if (!done) return utility::Render(c, ErrorResponse(done.error().error));
  // The error type of done wraps another error beside write_failed, so a fresh successful result
  // is passed instead of done.
  RenderResp(c, {});
}

void DeletePlayer(http::Context& c) {
  forms::DeleteUserPlayerReq form;
  if (!BindChecked(c, form)) return;
  RenderResp(c, {});
}

}  // namespace plindor::api
