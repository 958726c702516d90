#include "plindor/utility/serializer.hpp"

#include "plindor/platform/http/context.hpp"
#include "plindor/platform/json/write.hpp"
#include "plindor/platform/log/log.hpp"

#include <boost/json/object.hpp>

namespace plindor::utility {

std::string ToJson(const Response& r) {
  boost::json::object o;
  o["code"] = r.code;
  if (r.data) o["data"] = *r.data;
  o["msg"] = r.msg;
  if (!r.error.empty()) o["error"] = r.error;
  return json::Serialize(o);
}

Response Err(int code, std::string msg) {
  log::Warn("serializer.Err msg:{}, err:<nil>", msg);
  return Response{code, std::nullopt, std::move(msg), {}};
}

Response Err(int code, std::string msg, const Error& err) {
  log::Warn("serializer.Err msg:{}, err:{}", msg, err.message);
  return Response{code, std::nullopt, std::move(msg), err.message};
}

Response CheckLogin() { return Response{kCodeNoLogin, std::nullopt, "未登录", {}}; }

void JSONErrorExit(http::Context& c, std::string_view msg) {
  log::Warn("serializer.JSONErrorExit msg:{}", msg);
  Render(c, Response{kCodeFault, std::nullopt, std::string(msg), {}});
}

void Render(http::Context& c, const Response& r) { c.Data(200, kJsonContentType, ToJson(r)); }

void RenderJson(http::Context& c, const boost::json::value& v) { c.Data(200, kJsonContentType, json::Serialize(v)); }

}  // namespace plindor::utility
