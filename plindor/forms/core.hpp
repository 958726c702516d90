// Request forms of the back-end core's own routes (administrators, roles, operation records,
// channels, design-table downloads, login). Plain values, owned by one request's task.
#pragma once

#include "plindor/platform/bind/error.hpp"
#include "plindor/forms/range.hpp"
#include "plindor/forms/shared.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace plindor::forms {

// GET /api/admin/logList
struct AdminLogListReq : ListReq {
  // Holds 0 both when the key is absent and when 0 is sent.
  std::int64_t AdminId = 0;
  std::string Path;
  std::string Ip;
  std::string Method;
  // The second name, `created_at[]`, is the bracket form many web clients use for a repeated query
  // key.
  MillisRange CreatedAt;
  TimePoints Time;  // filled by Check
  // Must have run before `Time` is read; until then `Time` has its default value.
  std::optional<bind::BindError> Check();
  // The binder knows only the fields listed here, so a new member needs an entry too; PLINDOR_BASE
  // brings in those of ListReq.
  PLINDOR_FIELDS(AdminLogListReq, PLINDOR_BASE(ListReq), PLINDOR_KEY(AdminId, "admin_id"),
                 PLINDOR_KEY(Path, "path"), PLINDOR_KEY(Ip, "ip"), PLINDOR_KEY(Method, "method"),
                 PLINDOR_KEY(CreatedAt, "created_at", "created_at[]"))
};
// Each PLINDOR_FORM in this header is matched by a PLINDOR_FORM_IMPL line in core.cpp; a new form
// needs both.
PLINDOR_FORM(AdminLogListReq)

// GET /api/admin/logView
struct AdminLogViewReq {
  // Check refuses 0 and below, so a request without an id ends with the rule's message.
  std::int64_t Id = 0;
  std::optional<bind::BindError> Check();
  PLINDOR_FIELDS(AdminLogViewReq, PLINDOR_KEY(Id, "id"))
};
PLINDOR_FORM(AdminLogViewReq)

// POST /api/admin/resetPassword
struct AdminUserResetPasswordReq {
  // Neither key is marked required and the form has no Check: an absent id arrives as 0, an absent
  // password as an empty string.
  std::int64_t ID = 0;
  std::string Password;
  PLINDOR_FIELDS(AdminUserResetPasswordReq, PLINDOR_KEY(ID, "id", "ID"),
                 PLINDOR_KEY(Password, "password", "Password"))
};
PLINDOR_FORM(AdminUserResetPasswordReq)

// POST /api/admin/roleEdit
struct AdminRoleEditReq {
  // An absent id and an explicit 0 look the same to the handler.
  std::int64_t ID = 0;
  std::string Name;
  std::string Key;
  std::string Remark;
  std::int32_t Sort = 0;
  std::int32_t Status = 0;
  std::optional<std::vector<std::int64_t>> Permissions;  // none: the key was absent or null
  // Has no absent state, unlike `Permissions`: a request without `pages` and one with an empty
  // list both leave it empty.
  std::vector<std::int64_t> Pages;
  PLINDOR_FIELDS(AdminRoleEditReq, PLINDOR_KEY(ID, "id", "ID"), PLINDOR_KEY(Name, "name", "Name"),
                 PLINDOR_KEY(Key, "key", "Key"), PLINDOR_KEY(Remark, "remark", "Remark"),
                 PLINDOR_KEY(Sort, "sort", "Sort"), PLINDOR_KEY(Status, "status", "Status"),
                 PLINDOR_KEY(Permissions, "permissions", "Permissions"),
                 PLINDOR_KEY(Pages, "pages", "Pages"))
};
PLINDOR_FORM(AdminRoleEditReq)

// GET /api/admin/roleList
struct AdminRoleListReq : ListReq {
  std::string Sn;
  std::string Cdk;
  MillisRange CreatedAt;  // seconds after Check
  // Rewrites `CreatedAt` in place, from milliseconds to seconds, so code using the range has to
  // know whether Check has run. AdminLogListReq has a separate `Time` for its result.
  std::optional<bind::BindError> Check();
  PLINDOR_FIELDS(AdminRoleListReq, PLINDOR_BASE(ListReq), PLINDOR_KEY(Sn, "sn"), PLINDOR_KEY(Cdk, "cdk"),
                 PLINDOR_KEY(CreatedAt, "created_at", "created_at[]"))
};
PLINDOR_FORM(AdminRoleListReq)

// POST /api/admin/updatePassword
struct AdminUserUpdatePasswordReq {
  std::string NewPassword;
  std::string OldPassword;
  // Tests that both passwords are present and differ; whether the old one matches the account is
  // not decided here.
  std::optional<bind::BindError> Check();
  PLINDOR_FIELDS(AdminUserUpdatePasswordReq, PLINDOR_KEY(NewPassword, "newPassword", "NewPassword"),
                 PLINDOR_KEY(OldPassword, "oldPassword", "OldPassword"))
};
PLINDOR_FORM(AdminUserUpdatePasswordReq)

// POST /api/admin/userEdit
struct AdminUserEditReq {
  std::int64_t ID = 0;
  std::int64_t RoleID = 0;
  std::string UserName;
  std::string PasswordDigest;
  std::string Password;
  std::string Nickname;
  std::string Avatar;
  // Has no absent state: a request without `status` reads as status 0.
  std::int32_t Status = 0;
  PLINDOR_FIELDS(AdminUserEditReq, PLINDOR_KEY(ID, "id", "ID"), PLINDOR_KEY(RoleID, "role_id", "RoleID"),
                 PLINDOR_KEY(UserName, "user_name", "UserName"),
                 PLINDOR_KEY(PasswordDigest, "password_digest", "PasswordDigest"),
                 PLINDOR_KEY(Password, "password", "Password"),
                 PLINDOR_KEY(Nickname, "nickname", "Nickname"), PLINDOR_KEY(Avatar, "avatar", "Avatar"),
                 PLINDOR_KEY(Status, "status", "Status"))
};
PLINDOR_FORM(AdminUserEditReq)

// GET /api/admin/userList
struct AdminUserListReq : ListReq {
  std::string Sn;
  std::string Cdk;
  MillisRange CreatedAt;  // seconds after Check
  // Leaves `CreatedAt` in seconds, as AdminRoleListReq::Check does.
  std::optional<bind::BindError> Check();
  PLINDOR_FIELDS(AdminUserListReq, PLINDOR_BASE(ListReq), PLINDOR_KEY(Sn, "sn"), PLINDOR_KEY(Cdk, "cdk"),
                 PLINDOR_KEY(CreatedAt, "created_at", "created_at[]"))
};
PLINDOR_FORM(AdminUserListReq)

// GET /api/channel/stat
struct ChannelStatReq : ListReq {
  // The route takes the common list fields and nothing more; the type of its own leaves room for a
  // filter without touching other lists.
  PLINDOR_FIELDS(ChannelStatReq, PLINDOR_BASE(ListReq))
};
PLINDOR_FORM(ChannelStatReq)

// POST /api/channel/statEdit
struct ChannelStatEditReq {
  std::int64_t Id = 0;
  // Not covered by Check, which looks at `Id` alone, so an empty name reaches the handler.
  std::string Name;
  std::optional<bind::BindError> Check();
  PLINDOR_FIELDS(ChannelStatEditReq, PLINDOR_KEY(Id, "id"), PLINDOR_KEY(Name, "name"))
};
PLINDOR_FORM(ChannelStatEditReq)

// GET /api/download/json
struct JsonResource {
  // Both keys are required, so a request lacking one fails at binding and the form needs no Check.
  std::string Version;
  std::string Name;
  PLINDOR_FIELDS(JsonResource, PLINDOR_KEY(Version, "version", bind::kRequired),
                 PLINDOR_KEY(Name, "name", bind::kRequired))
};
PLINDOR_FORM(JsonResource)

// POST /api/user/login
struct UserLoginReq {
  // The lengths, 1 to 30 for the name and 1 to 40 for the password, are enforced at binding, so
  // the handler sees neither empty nor overlong values.
  std::string UserName;
  std::string Password;
  PLINDOR_FIELDS(UserLoginReq, PLINDOR_KEY(UserName, "user_name", bind::RequiredLength(1, 30)),
                 PLINDOR_KEY(Password, "password", bind::RequiredLength(1, 40)))
};
PLINDOR_FORM(UserLoginReq)

}  // namespace plindor::forms
