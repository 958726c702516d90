/*
 * Answers the seven-day event reports. Each handler binds the query loosely, asks service::Seven
 * for a page, builds the list head from the page's total and gives both to SevenAnswer, which
 * picks the success or failure reply. The head is therefore built before the result is checked
 * there, so each handler has to guard its own read of Total.
 */
#include "plindor/api/features/seven.hpp"

#include "plindor/api/features/report_answer.hpp"
#include "plindor/forms/http_bind.hpp"
#include "plindor/forms/paging.hpp"
#include "plindor/service/core/user_envelope.hpp"
#include "plindor/service/features/seven.hpp"
#include "plindor/utility/serializer.hpp"

#include <algorithm>
#include <boost/json/value_from.hpp>

namespace plindor::api {

namespace {

// The page of lines (null for none), or the failure's text as {"code":1,"msg":…}.
template <class Item>
void SevenAnswer(http::Context& c, const Result<service::SevenPage<Item>>& page, forms::ListRes res) {
  // On failure the prepared head in res is dropped unused.
  if (!page) return utility::RenderJson(c, boost::json::object{{"code", 1}, {"msg", page.error().message}});
  if (!page->Data.empty()) res.List = boost::json::value_from(page->Data);
  utility::Render(c, service::Ok("OK", boost::json::value_from(std::move(res))));
}

}  // namespace

void DashboardSevenBasic(http::Context& c) {
  forms::SevenBasicReq form;
  if (auto e = forms::BindQueryLoosely(c, form)) return feature::Refuse(c, e->message);
  auto page = service::Seven.QuerySevenBasic(form);
  // The total is raised to at least 1, so an empty result still counts one entry: 0 becomes 1,
  // while 25 stays 25. A failed page gives 0, which is never shown.
  const std::int64_t total = page ? std::max<std::int64_t>(page->Total, 1) : 0;
  SevenAnswer(c, page, forms::ListHead(form.Page, form.PerPage, total));
}

void DashboardSevenTask(http::Context& c) {
  forms::SevenTaskReq form;
  if (auto e = forms::BindQueryLoosely(c, form)) return feature::Refuse(c, e->message);
  // page may hold an error here, so the total below is read only when it holds a value.
  auto page = service::Seven.QuerySevenTask(form);
  // The console's pager reads tens of tasks, whatever the page size.
  SevenAnswer(c, page, forms::ListHead(form.Page, form.PerPage, page ? page->Total : 0, forms::Pager::kDashboard, 10));
}

void DashboardSevenAward(http::Context& c) {
  forms::SevenAwardReq form;
  if (auto e = forms::BindQueryLoosely(c, form)) return feature::Refuse(c, e->message);
  auto page = service::Seven.QuerySevenAward(form);
  SevenAnswer(c, page, forms::ListHead(form.Page, form.PerPage, page ? page->Total : 0, forms::Pager::kDashboard, 10));
}

}  // namespace plindor::api
