/*
 * Lists, sends and deletes GM letters over HTTP. A handler binds its request loosely, passes it to
 * gm_services and stops at the first error, which is answered through RenderCodeOneMsg. The
 * listing answers with a paging head and its rows, while the two writes send the bound form back
 * as their data.
 */
#include "plindor/api/gm/letters.hpp"

#include "plindor/api/core/admin_bind.hpp"
#include "plindor/api/gm/gm_answers.hpp"
#include "plindor/forms/gm.hpp"
#include "plindor/forms/http_bind.hpp"
#include "plindor/forms/paging.hpp"
#include "plindor/gm/letters/letters.hpp"
#include "plindor/utility/serializer.hpp"
#include "plindor/utility/token.hpp"

#include <boost/json/value_from.hpp>

namespace plindor::api {

namespace {

// Success answer of the two writes: a bare code and data, without the "OK" message that MailList
// puts in its Response.
void RenderData(http::Context& c, boost::json::value data) {
  utility::RenderJson(c, boost::json::object{{"code", 0}, {"data", std::move(data)}});
}

}  // namespace

void MailList(http::Context& c) {
  auto form = BindLoosely<forms::EmailListReq>(c, RenderCodeOneMsg);
  if (!form) return;
  auto paging = forms::CalculatePage(form->Page, form->PerPage, "pageSize", gm_services::kDefaultLetterPageSize);
  if (!paging) return RenderCodeOneMsg(c, paging.error().message);
  auto page = gm_services::GetEmails(paging->Page, paging->PerPage);
  if (!page) return RenderCodeOneMsg(c, page.error().message);
  // ShowOperators gets the rows themselves, so it has to run before value_from turns them into
  // JSON. Its failure fails the whole listing.
  if (auto shown = gm_services::ShowOperators(page->list); !shown) return RenderCodeOneMsg(c, shown.error().message);
  // Stays null for an empty page, so the client receives null and not an empty array.
  boost::json::value list = nullptr;
  if (!page->list.empty()) list = boost::json::value_from(page->list);
  forms::ListRes head = forms::ListHead(*paging, page->total);
  head.List = std::move(list);
  utility::Render(c, utility::Response{utility::kCodeOK, boost::json::value_from(std::move(head)), "OK", {}});
}

void SendMail(http::Context& c) {
  auto form = BindLoosely<forms::EmailItemReq>(c, RenderCodeOneMsg);
  if (!form) return;
  const utility::UserClaims* claims = utility::CurrentUser(c);
  // The token's claims decide the operator, overwriting an OperatorId sent in the body; without
  // claims it becomes 0.
  form->OperatorId = claims ? claims->ID : 0;
  if (auto saved = gm_services::AddEmails(*form); !saved) return RenderCodeOneMsg(c, saved.error().message);
  RenderData(c, boost::json::value_from(*form));
}

void DeleteMail(http::Context& c) {
  auto form = BindLoosely<forms::EmailItemReq>(c, RenderCodeOneMsg);
  if (!form) return;
  if (auto done = gm_services::DeleteEmail(form->Id); !done) return RenderCodeOneMsg(c, done.error().message);
  RenderData(c, boost::json::value_from(*form));
}

}  // namespace plindor::api
