/*
 * Answers one page of limited gifts: binds the form, requires a server, then puts the items under
 * a list head whose total is the pack count, not the number of items returned.
 */
#include "plindor/api/features/limit_gift.hpp"

#include "plindor/api/core/error_response.hpp"
#include "plindor/api/features/report_answer.hpp"
#include "plindor/forms/paging.hpp"
#include "plindor/service/core/user_envelope.hpp"
#include "plindor/service/features/limit_gift.hpp"

namespace plindor::api {

void LimitGiftList(http::Context& c) {
  forms::LimitGiftListReq form;
  if (auto e = forms::Bind(c, form)) return utility::Render(c, ErrorResponse(*e));
  if (form.ServerId <= 0) return feature::Refuse(c, "请选择一个有效的服务器");
  auto page = service::LimitGift.List(form);
  if (!page) return feature::Refuse(c, page.error().message);
  // The console's pager: whole pages of the design list, rounded down.
  forms::ListRes res = forms::ListHead(form.Page, form.PerPage, page->packs, forms::Pager::kDashboard);
  // With no items, List keeps whatever ListHead left in it.
  if (!page->items.empty()) res.List = boost::json::value_from(page->items);
  utility::Render(c, service::Ok("OK", boost::json::value_from(std::move(res))));
}

}  // namespace plindor::api
