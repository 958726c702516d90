#include "plindor/utility/serializer.hpp"

#include "plindor/config/locales.hpp"
#include "plindor/platform/http/context.hpp"
#include "plindor/platform/json/write.hpp"
#include "plindor/platform/log/log.hpp"
#include "plindor/platform/orm/handle.hpp"

#include <boost/json/monotonic_resource.hpp>
#include <boost/json/object.hpp>

namespace plindor::utility {

// Written member by member: every answer goes through here, and building an object first costs
// more than writing it.
std::string ToJson(const Response& r) {
  // Most answers fit: each escaped string reserves for its worst case, and growing from the
  // small-string size would take half a dozen steps.
  std::string out;
  out.reserve(1024);
  out += "{\"code\":";
  json::AppendNumber(out, static_cast<std::int64_t>(r.code));
  if (r.data) {
    out += ",\"data\":";
    json::Append(out, *r.data);
  }
  out += ",\"msg\":";
  json::AppendString(out, r.msg);
  if (!r.error.empty()) {
    out += ",\"error\":";
    json::AppendString(out, r.error);
  }
  out += '}';
  return out;
}

Response Err(int code, std::string msg) {
  log::Warn("serializer.Err msg:{}, err:<nil>", msg);
  return Response{code, std::nullopt, std::move(msg), {}};
}

std::string ClientText(const Error& err) {
  if (!orm::IsDriverFailure(err)) return err.message;
  return config::TextOr("Database.ConnectionLost", "服务器繁忙：与数据库的连接中断，请稍后重试");
}

Response Err(int code, std::string msg, const Error& err) {
  log::Warn("serializer.Err msg:{}, err:{}", msg, err.message);
  std::string shown = ClientText(err);
  // A message that is the error's own text goes as the error does.
  if (msg == err.message) msg = shown;
  return Response{code, std::nullopt, std::move(msg), std::move(shown)};
}

Response ErrKeptInLog(int code, std::string msg, const Error& err) {
  log::Warn("serializer.Err msg:{}, err:{}", msg, err.message);
  return Response{code, std::nullopt, std::move(msg), {}};
}

Response CheckLogin() { return Response{kCodeNoLogin, std::nullopt, "未登录", {}}; }

void JSONErrorExit(http::Context& c, std::string_view msg) {
  log::Warn("serializer.JSONErrorExit msg:{}", msg);
  Render(c, Response{kCodeFault, std::nullopt, std::string(msg), {}});
}

boost::json::storage_ptr AnswerStorage() {
  // Most answers' trees fit the first block.
  return boost::json::make_shared_resource<boost::json::monotonic_resource>(4096);
}

void Render(http::Context& c, const Response& r) { c.Data(200, kJsonContentType, ToJson(r)); }

void RenderJson(http::Context& c, const boost::json::value& v) { c.Data(200, kJsonContentType, json::Serialize(v)); }

}  // namespace plindor::utility
