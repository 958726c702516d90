// Design tables fetched from the design-table server for the console: the address built from the
// base, the version folder and the table name (neither may climb with ".."), and the table passed
// on with every object's keys sorted and integers kept exact. Stateless; any thread.
#pragma once

#include "plindor/platform/error.hpp"

#include <boost/json/value.hpp>

#include <string>
#include <string_view>

namespace plindor::service {

// base + version + "/" + name, each value percent-escaped but for its slashes; an error
// "参数错误" when either holds a ".." segment, and one naming the setting when the base has no
// path after its host (empty, too), since the values would then choose the host.
Result<std::string> DesignTableUrl(std::string_view base, std::string_view version, std::string_view name);

// The table at that address: a JSON array of objects (or null), whatever the server's status.
Result<boost::json::value> FetchDesignTable(const std::string& url);

// The value with the keys of every object, at any depth, in byte order.
boost::json::value SortedKeys(const boost::json::value& v);

}  // namespace plindor::service
