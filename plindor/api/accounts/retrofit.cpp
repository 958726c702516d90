/*
 * Passes template group and template requests on to the Retrofit service, which does the work and
 * returns the answer to render. Apart from RetrofitGroupOptions, which reads no input, the
 * handlers bind and check a form first and stop if BindChecked has already answered. The group
 * handlers and the item handlers use separate forms, so a field added to one side does not reach
 * the other.
 */
#include "plindor/api/accounts/retrofit.hpp"

#include "plindor/api/core/admin_bind.hpp"
#include "plindor/forms/player.hpp"
#include "plindor/service/accounts/retrofit.hpp"

namespace plindor::api {

void RetrofitGroupAddPlayer(http::Context& c) {
  forms::RetrofitGroupAddPlayerReq form;
  if (!BindChecked(c, form)) return;
  // The service gets the whole form, so a new form field reaches it without a change here.
  utility::Render(c, service::Retrofit.AddPlayer(orm::Context(), form));
}

void RetrofitGroupOptions(http::Context& c) { utility::Render(c, service::Retrofit.GroupOptions(orm::Context())); }

void RetrofitGroupList(http::Context& c) {
  forms::RetrofitGroupListReq form;
  if (!BindChecked(c, form)) return;
  utility::Render(c, service::Retrofit.GroupList(orm::Context(), form.Page, form.PerPage));
}

void RetrofitGroupEdit(http::Context& c) {
  forms::RetrofitGroupEditReq form;
  if (!BindChecked(c, form)) return;
  // The fields go one by one, so a new form field must also be added to this call.
  utility::Render(c, service::Retrofit.GroupEdit(orm::Context(), form.Id, form.Name, form.Remark, form.Sort, form.Status));
}

void RetrofitGroupDelete(http::Context& c) {
  forms::RetrofitGroupDeleteReq form;
  if (!BindChecked(c, form)) return;
  utility::Render(c, service::Retrofit.GroupDelete(orm::Context(), form.Id));
}

void RetrofitList(http::Context& c) {
  forms::RetrofitListReq form;
  if (!BindChecked(c, form)) return;
  // GroupId is what ties this list to a group; RetrofitGroupList pages without one.
  utility::Render(c, service::Retrofit.List(orm::Context(), form.Page, form.PerPage, form.GroupId));
}

void RetrofitEdit(http::Context& c) {
  forms::RetrofitEditReq form;
  if (!BindChecked(c, form)) return;
  utility::Render(c, service::Retrofit.Edit(orm::Context(), form));
}

void RetrofitDelete(http::Context& c) {
  forms::RetrofitDeleteReq form;
  if (!BindChecked(c, form)) return;
  utility::Render(c, service::Retrofit.Delete(orm::Context(), form.Id));
}

}  // namespace plindor::api
