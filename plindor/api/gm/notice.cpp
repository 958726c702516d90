/*
 * Serves two families of notices that differ in binding and answers. NoticeList, NoticeAdd and
 * NoticeCancel bind with BindChecked and render whatever service::Notice returns. GetNoticeList,
 * AddNotice and DelNotice go to gm_services and data instead, and build their answers here; the
 * latter two bind loosely and report errors through RenderGmFailure.
 */
#include "plindor/api/gm/notice.hpp"

#include "plindor/api/core/admin_bind.hpp"
#include "plindor/api/gm/gm_answers.hpp"
#include "plindor/data/notice.hpp"
#include "plindor/forms/gm.hpp"
#include "plindor/forms/shared.hpp"
#include "plindor/gm/notices/notices.hpp"
#include "plindor/service/gm/notice.hpp"

#include <boost/json/value_from.hpp>

namespace plindor::api {

void NoticeList(http::Context& c) {
  forms::NoticeV2ListReq form;
  // On false the handler returns without rendering, leaving the answer to BindChecked.
  if (!BindChecked(c, form)) return;
  utility::Render(c, service::Notice.List(orm::Context(), form.Page, form.PerPage));
}

void NoticeAdd(http::Context& c) {
  forms::NoticeV2AddReq form;
  if (!BindChecked(c, form)) return;
  utility::Render(c, service::Notice.Add(orm::Context(), form));
}

void NoticeCancel(http::Context& c) {
  forms::NoticeV2CancelReq form;
  if (!BindChecked(c, form)) return;
  utility::Render(c, service::Notice.Cancel(orm::Context(), form.Id));
}

void GetNoticeList(http::Context& c) {
  auto notices = gm_services::GetNoticeList();
  forms::ListRes res;
  // Only the list is filled in, so the paging fields keep their defaults. No notices gives null,
  // not an empty array.
  res.List = notices.empty() ? boost::json::value(nullptr) : boost::json::value_from(notices);
  utility::Render(c, utility::Response{utility::kCodeOK, boost::json::value_from(std::move(res)), "OK", {}});
}

void AddNotice(http::Context& c) {
  auto form = BindLoosely<forms::AddNoticeReq>(c, RenderGmFailure);
  if (!form) return;
  // Filled in before the notice is stored, so an omitted type is saved as "stopServerNotice".
  if (form->Type.empty()) form->Type = "stopServerNotice";
  if (auto added = data::AddNotice(*form); !added) return RenderGmFailure(c, added.error().message);
  utility::RenderJson(c, boost::json::value_from(forms::Resp{}));
}

void DelNotice(http::Context& c) {
  auto form = BindLoosely<forms::DeleteNoticeReq>(c, RenderGmFailure);
  if (!form) return;
  // False is answered as a failure whose message says the record is already deleted or does not
  // exist.
  if (!data::DeleteNotice(form->Id)) return RenderGmFailure(c, "广播记录已被删除或不存在");
  utility::RenderJson(c, boost::json::value_from(forms::Resp{}));
}

}  // namespace plindor::api
