// Roles: the role list and editor, the role and permission options, and the look-up of one role.
// Roles live in the administrator database, their pages in the back-end database. Stateless;
// the one instance `AdminRole` is shared by every request.
#pragma once

#include "plindor/forms/core.hpp"
#include "plindor/platform/error.hpp"
#include "plindor/schema/model/admin_role.hpp"
#include "plindor/utility/serializer.hpp"

#include <cstdint>
#include <optional>
#include <vector>

namespace plindor::service {

class sAdminRole {
 public:
  utility::Response List(const forms::AdminRoleListReq& req) const;
  // Creates (id <= 0) or updates a role and writes its pages anew.
  utility::Response Edit(const forms::AdminRoleEditReq& req) const;
  // The role with that id; none, without error, when there is no such role.
  Result<std::optional<model::AdminRole>> GetRole(std::int64_t id) const;
  // One option per permission, by ascending id.
  utility::Response AuthOptions() const;
  // One option per role, disabled roles included.
  Result<std::vector<forms::Option>> RoleOptions() const;
};

extern const sAdminRole AdminRole;

}  // namespace plindor::service
