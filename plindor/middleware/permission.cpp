#include "plindor/middleware/permission.hpp"

#include "plindor/config/env.hpp"
#include "plindor/middleware/admin_rows.hpp"
#include "plindor/middleware/refuse.hpp"
#include "plindor/utility/serializer.hpp"
#include "plindor/utility/token.hpp"

namespace plindor::middleware {

PermissionReaders AdminDbReaders() { return {ReadAdminAccount, ReadRoleGrant}; }

std::expected<AdminAccount, utility::Response> ActiveAccount(const PermissionReaders& readers, std::int64_t id) {
  auto admin = readers.admin(id);
  if (!admin) return std::unexpected(utility::Err(utility::kCodeRefused, admin.error().message, admin.error()));
  if (admin->status != 1) return std::unexpected(utility::Err(utility::kCodeNoLogin, "账号已被禁用"));
  return std::move(*admin);
}

std::function<Result<void>(std::int64_t id)> AccountCheck(PermissionReaders readers) {
  return [readers = std::move(readers)](std::int64_t id) -> Result<void> {
    if (id <= 0) return Fail("用户信息获取失败");
    auto admin = ActiveAccount(readers, id);
    if (!admin) return Fail(admin.error().msg);
    return {};
  };
}

http::Handler Permission(PermissionReaders readers) {
  return [readers = std::move(readers)](http::Context& c) {
    std::int64_t id = utility::GetUID(c);
    if (id <= 0) return Refuse(c, utility::Err(utility::kCodeRefused, "用户信息获取失败"));
    c.Set(kAdminIdKey, id);

    auto admin = ActiveAccount(readers, id);
    if (!admin) return Refuse(c, admin.error());
    c.Set(kAdminRoleIdKey, admin->role_id);
    if (admin->role && *admin->role) c.Set(kAdminRoleKey, AccountRole{admin->role_id, **admin->role});

    std::string super_user = config::Getenv("ADMIN_SUPER_USER");
    if (!super_user.empty() && admin->user_name == super_user) return;

    // The role row that came with the account stands for the reader's.
    const std::optional<Result<config::RoleGrant>>& known = admin->role;
    auto read_known = [&known](std::int64_t) { return *known; };
    auto allowed = known ? config::ValidityAuth(admin->role_id, c.Method(), c.Path(), read_known)
                         : config::ValidityAuth(admin->role_id, c.Method(), c.Path(), readers.role);
    if (!allowed) return Refuse(c, utility::Err(utility::kCodeRefused, allowed.error().message, allowed.error()));
  };
}

}  // namespace plindor::middleware
