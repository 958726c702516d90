// The permission model: permission names, the POST paths each permission grants, the paths open
// to every enabled administrator, and the role check. The tables are constant; ValidityAuth is
// safe from any thread (its role reader must be too).
#pragma once

#include "plindor/platform/error.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace plindor::config {

// Role 1 passes every check.
inline constexpr std::int64_t kSuperRole = 1;

// Permission id → name.
extern const std::map<int, std::string> AuthNameMap;
// Permission id → the checked paths it grants.
extern const std::map<int, std::vector<std::string>> permissions;
// The methods that are checked.
extern const std::set<std::string, std::less<>> authVerifyMethods;
// GET paths that are checked like POST ones.
extern const std::set<std::string, std::less<>> authVerifyGetPaths;
// POST paths every enabled administrator may use.
extern const std::set<std::string, std::less<>> authWhitelist;

// What the check needs of an admin_role row.
struct RoleGrant {
  int status = 0;           // 1: enabled
  std::string permissions;  // JSON array of permission ids
  std::string key;          // "super" grants every menu
};
// Reads the row of a role id; a missing row is an error ("record not found").
using RoleReader = std::function<Result<RoleGrant>(std::int64_t role_id)>;

// A role's permission text as a JSON array of integers; null is an empty list.
Result<std::vector<std::int64_t>> ParsePermissionIds(const std::string& text);

// Whether the role may use method and path; the error's text is the refusal the client sees.
// The role row is read only when no earlier rule decides.
Result<void> ValidityAuth(std::int64_t role, std::string_view method, std::string_view path,
                          const RoleReader& read_role);

}  // namespace plindor::config
