/*
 * Looks up one design table by version and name and passes it on as the whole JSON body. Binding,
 * building the address and fetching run in that order, and the first to fail ends the request with
 * a bad-input envelope.
 */
#include "plindor/api/core/json_resource.hpp"

#include "plindor/config/env.hpp"
#include "plindor/forms/core.hpp"
#include "plindor/forms/http_bind.hpp"
#include "plindor/service/core/json_resource.hpp"
#include "plindor/utility/serializer.hpp"

namespace plindor::api {

namespace {

void JsonResourceRefuse(http::Context& c, std::string msg) {
  // An error without text still gets a readable message.
  utility::Render(c, utility::Err(utility::kCodeBadInput, msg.empty() ? "参数错误" : std::move(msg)));
}

}  // namespace

void JsonResource(http::Context& c) {
  const std::string base = config::Getenv("ADMIN_JSON_RESOURCE_URL");
  forms::JsonResource form;
  if (auto e = forms::Bind(c, form)) return JsonResourceRefuse(c, e->message);
  auto url = service::DesignTableUrl(base, form.Version, form.Name);
  if (!url) return JsonResourceRefuse(c, url.error().message);
  auto table = service::FetchDesignTable(*url);
  if (!table) return JsonResourceRefuse(c, table.error().message);
  utility::RenderJson(c, *table);
}

}  // namespace plindor::api
