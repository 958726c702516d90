/*
 * Answers the login list and two rankings by binding and checking the form, then rendering the
 * service's page. The first two handlers go to the LoginLog service, the last to AdvertisementLog.
 */
#include "plindor/api/accounts/login_log.hpp"

#include "plindor/api/core/admin_bind.hpp"
#include "plindor/forms/player.hpp"
#include "plindor/service/accounts/login_log.hpp"

namespace plindor::api {

void LoginList(http::Context& c) {
  forms::LoginLogListReq form;
  if (!BindChecked(c, form)) return;
  utility::Render(c, service::LoginLog.List(orm::Context(), form.Page, form.PerPage, form.Id, form.UserId, form.EventAt));
}

void LoginRanking(http::Context& c) {
  forms::LoginRankingReq form;
  if (!BindChecked(c, form)) return;
  // Createtime is dereferenced here, so it needs the check above; AdvRanking passes its own on
  // unopened.
  utility::Render(c, service::LoginLog.Ranking(orm::Context(), form.Page, form.PerPage, form.ServerId, *form.Createtime));
}

void AdvRanking(http::Context& c) {
  forms::AdvRankingReq form;
  if (!BindChecked(c, form)) return;
  utility::Render(c, service::AdvertisementLog.AdvRanking(orm::Context(), form.Page, form.PerPage, form.ServerId,
                                                          form.Createtime));
}

}  // namespace plindor::api
