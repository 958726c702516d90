/*
 * Binds the chapter queries and renders what service::Chapter returns; a form that fails to bind
 * is answered through ErrorResponse and never reaches the service.
 */
#include "plindor/api/features/chapter.hpp"

#include "plindor/api/core/error_response.hpp"
#include "plindor/forms/http_bind.hpp"
#include "plindor/service/features/chapter.hpp"
#include "plindor/utility/serializer.hpp"

namespace plindor::api {

void ChapterOrdinaryList(http::Context& c) {
  forms::ChapterOrdinaryListReq form;
  if (auto e = forms::Bind(c, form)) return utility::Render(c, ErrorResponse(*e));
  utility::Render(c, service::Chapter.OrdinaryList(form.PlayerId));
}

void ChapterActivityList(http::Context& c) {
  forms::ChapterActivityListReq form;
  if (auto e = forms::Bind(c, form)) return utility::Render(c, ErrorResponse(*e));
  utility::Render(c, service::Chapter.ActivityList(form.PlayerId));
}

void ChapterReconnect(http::Context& c) {
  forms::ChapterReconnectReq form;
  // Uses BindQuery where the two lists use Bind, and hands over the whole form instead of the
  // player id alone.
  if (auto e = forms::BindQuery(c, form)) return utility::Render(c, ErrorResponse(*e));
  utility::Render(c, service::Chapter.Reconnect(form));
}

}  // namespace plindor::api
