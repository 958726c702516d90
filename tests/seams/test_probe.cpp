/*
 * Echoes what earlier handlers attached to the request, or throws on demand.
 */
#include "tests/seams/test_probe.hpp"

#include "plindor/middleware/permission.hpp"
#include "plindor/utility/serializer.hpp"

#include <boost/json/parse.hpp>

#include <stdexcept>

namespace testseams {

using namespace plindor;
using middleware::kAdminIdKey;
using middleware::kAdminRoleIdKey;

void TestProbe(http::Context& c) {
  if (std::string fault = c.Query("fault"); !fault.empty()) throw std::runtime_error(fault);
  boost::json::object data;
  const std::int64_t* admin = c.Value<std::int64_t>(kAdminIdKey);
  const std::int64_t* role = c.Value<std::int64_t>(kAdminRoleIdKey);
  // A missing value is answered as 0, so it looks the same as a stored 0.
  data["admin_id"] = admin ? *admin : 0;
  data["admin_role_id"] = role ? *role : 0;
  boost::system::error_code ec;
  // With an error code given, bad JSON does not throw; an empty or malformed body is answered as
  // null.
  boost::json::value body = boost::json::parse(c.Body(), ec);
  data["body"] = ec ? boost::json::value() : std::move(body);
  utility::Render(c, utility::Response{utility::kCodeOK, boost::json::value(std::move(data)), "OK", {}});
}

}  // namespace testseams
