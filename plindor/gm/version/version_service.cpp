/*
 * Calls the version service over HTTP and unwraps its JSON replies. Index, List and Release each
 * build a path and go through Call, which sends the request, checks the reply and returns its
 * `data`. Calls share only the base address, the time limit and the host bounds, and none of them
 * changes these.
 */
#include "plindor/gm/version/version_service.hpp"

#include "plindor/config/env.hpp"
#include "plindor/platform/httpclient/client.hpp"
#include "plindor/platform/json/write.hpp"

#include <boost/json/object.hpp>
#include <boost/json/parse.hpp>

namespace plindor::gm {

VersionService VersionService::FromEnv() { return VersionService(config::Getenv("VERSION_URL")); }

Result<boost::json::value> VersionService::Call(std::string_view method, std::string_view path, std::string body) const {
  // Trailing slashes go, so that the one added below is the only slash before the path.
  std::string base = base_;
  while (!base.empty() && base.back() == '/') base.pop_back();
  httpclient::Request req{.method = std::string(method), .url = base + "/" + std::string(path), .headers = {},
                          .body = std::move(body)};
  if (method == "POST") req.headers.push_back({"Content-Type", "application/json"});
  httpclient::Client client(httpclient::Options{.connect_timeout = timeout_,
                                                .total_timeout = timeout_,
                                                .max_idle = 0,
                                                .hosts = hosts_,
                                                .peer = "版本服务"});
  auto res = client.Do(req);
  if (!res) return std::unexpected(res.error());
  boost::system::error_code ec;
  boost::json::value v = boost::json::parse(res->body, ec);
  if (ec) return Fail(ec.message());
  if (!v.is_object()) return Fail("the reply is not a JSON object");
  const auto& o = v.as_object();
  // Only a non-empty text counts as an error; an empty text or null lets the reply through.
  if (const auto* e = o.if_contains("error"); e && e->is_string() && !e->as_string().empty())
    return Fail(std::string(e->as_string()));
  const auto* data = o.if_contains("data");
  // A reply without `data` succeeds with null, which List turns into an empty list and Release
  // ignores.
  return data ? *data : boost::json::value();
}

Result<boost::json::value> VersionService::Index(std::string_view version) const {
  // Encoded, because a '&' or a space in the version would otherwise change the query.
  return Call("GET", "version/index?v=" + httpclient::UrlEncode(version), {});
}

Result<std::vector<std::string>> VersionService::List() const {
  auto data = Call("GET", "version/scan", {});
  if (!data) return std::unexpected(data.error());
  std::vector<std::string> out;
  if (!data->is_array()) return out;
  for (const auto& e : data->as_array()) out.push_back(e.is_string() ? std::string(e.as_string()) : std::string());
  return out;
}

Result<void> VersionService::Release(std::int64_t index, std::string_view version) const {
  auto data = Call("POST", "version/update", json::Serialize(boost::json::object{{"index", index}, {"version", version}}));
  if (!data) return std::unexpected(data.error());
  return {};
}

}  // namespace plindor::gm
