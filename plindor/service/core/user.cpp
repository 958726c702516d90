#include "plindor/service/core/user.hpp"

#include "plindor/config/db.hpp"
#include "plindor/config/locales.hpp"
#include "plindor/config/permissions.hpp"
#include "plindor/config/settings.hpp"
#include "plindor/forms/paging.hpp"
#include "plindor/platform/bind/text.hpp"
#include "plindor/platform/bind/texts.hpp"
#include "plindor/platform/log/log.hpp"
#include "plindor/platform/narrow.hpp"
#include "plindor/platform/orm/db.hpp"
#include "plindor/schema/model/admin_user.hpp"
#include "plindor/schema/query/query.hpp"
#include "plindor/service/core/account_changes.hpp"
#include "plindor/service/core/admin_role.hpp"
#include "plindor/service/core/admin_sessions.hpp"
#include "plindor/service/core/user_envelope.hpp"
#include "plindor/service/core/user_password.hpp"

#include <boost/json/value_from.hpp>

#include <fmt/format.h>

#include <chrono>
#include <limits>
#include <map>
#include <optional>
#include <string_view>

namespace plindor::service {

sUser User;

namespace {

constexpr std::string_view kWrongPassword = "密码不正确，如忘记了密码请联系管理员！";
constexpr std::string_view kNoSuchAccount = "账号错误或不存在，请检查";

utility::Response UserRefused(std::string msg) { return utility::Err(utility::kCodeBadInput, std::move(msg)); }

// The password pool's queue is full: nothing was checked or counted.
utility::Response HashesBusy() { return UserRefused("服务器繁忙：正在校验的密码已达上限，请稍后重试"); }

using Clock = std::chrono::steady_clock;

// The login's deadline passed while it waited for a password thread: no statement was sent.
utility::Response PasswordQueueBusy() {
  const std::string seconds = std::to_string(config::LoginDeadline().count());
  const std::string text = config::TextOr("Login.PasswordQueueBusy", "服务器繁忙：登录等待密码校验已超过{seconds}秒，请稍后重试");
  return UserRefused(bind::Fill(text, {{"seconds", seconds}}));
}

// A statement of a login's chain failed: the database's fault, never the client's, so nothing is
// counted. The caller holds no token yet: the database's text stays in the log, and the answer is
// busy past the login's deadline, else `generic`: a failed read is the database's fault, never a
// wrong name, so it is never answered as one.
utility::Response LoginFault(const Error& e, Clock::time_point deadline, std::string_view generic) {
  if (Clock::now() >= deadline) {
    return utility::ErrKeptInLog(
        utility::kCodeBadInput,
        fmt::format("服务器繁忙：登录等待数据库已超过{}秒，请稍后重试", config::LoginDeadline().count()), e);
  }
  return utility::ErrKeptInLog(utility::kCodeBadInput, std::string(generic), e);
}

std::string DescribeUserEdit(const forms::AdminUserEditReq& r) {
  return fmt::format("{{ID:{} RoleID:{} UserName:{} Nickname:{} Avatar:{} Status:{}}}", r.ID, r.RoleID, r.UserName,
                     r.Nickname, r.Avatar, r.Status);
}

// The digest of a password being set, or the answer that refuses it.
std::expected<std::string, utility::Response> NewDigest(const std::string& password) {
  if (auto ok = CheckNewPassword(password); !ok) {
    return std::unexpected(utility::Err(utility::kCodeBadInput, ok.error().message));
  }
  auto digest = MakeDigestOnPool(password);
  if (!digest) return std::unexpected(HashesBusy());
  if (!*digest) return std::unexpected(utility::Err(utility::kCodeHashFailed, "密码加密失败", digest->error()));
  return **digest;
}

// Sets the digest and ends the account's sessions but `keep`, together: a token of the old
// password never outlives the change.
Result<void> SetDigest(std::int64_t id, const std::string& digest, std::string_view keep = {}) {
  auto set = query::Use(config::AdminDB()).Transaction([&](query::Query& tx) -> Result<void> {
    model::AdminUser change;
    change.ID = static_cast<std::uint64_t>(id);  // a live account's, above 0
    change.PasswordDigest = digest;
    auto updated = tx.AdminUser().Updates(change);
    if (!updated) return std::unexpected(updated.error());
    return EndSessions(tx, id, keep);
  });
  AccountChanged(id);  // committed (or not): no kept read of the account stands
  return set;
}

}  // namespace

Result<void> CheckNewPassword(const std::string& password) {
  if (bind::CountChars(password) > kMaxPasswordChars) {
    return Fail(fmt::format("密码不能超过{}个字符", kMaxPasswordChars));
  }
  return {};
}

utility::Response sUser::Login(const std::string& user_name, const std::string& password, const std::string& ip,
                               bool* checked) {
  return Login(user_name, password, ip, BanIps.Begin(ip, user_name), checked);
}

Clock::time_point sUser::LoginDeadline(const LoginFailures::Attempt& attempt) {
  return attempt.Began() + config::LoginDeadline();
}

utility::Response sUser::LoginTurnedAway(LoginBegun attempt) {
  if (!attempt) return attempt.error() == LoginRefusal::kBanned ? UserRefused("账号已被禁止登录") : HashesBusy();
  attempt->Busy();
  return Clock::now() >= LoginDeadline(*attempt) ? PasswordQueueBusy() : HashesBusy();
}

utility::Response sUser::Login(const std::string& user_name, const std::string& password, const std::string& ip,
                               LoginBegun attempt, bool* checked) {
  if (!attempt) return attempt.error() == LoginRefusal::kBanned ? UserRefused("账号已被禁止登录") : HashesBusy();

  // One deadline for the chain, its wait for a password thread included: every statement waits
  // for a connection only until then, and none is sent after it.
  const Clock::time_point deadline = LoginDeadline(*attempt);
  // Its deadline passed while it waited for a password thread: it sends nothing, and counts as
  // turned away busy, as one the queue let go unrun does.
  if (Clock::now() >= deadline) {
    attempt->Busy();
    return PasswordQueueBusy();
  }
  auto admin = query::Use(orm::DB(config::AdminDB()).WithContext(orm::Context::WithDeadline(deadline)));
  auto u = admin.AdminUser();
  auto row = u.Where(u.UserName.Eq(user_name)).First();
  // The SQL log has the failed statement already.
  if (!row && !orm::IsRecordNotFound(row.error())) return LoginFault(row.error(), deadline, utility::kServerBusy);
  if (!row) {
    attempt->Failed(user_name);
    log::Warn("sUser {} Login req error {}.", user_name, ip);
    return UserRefused(std::string(kNoSuchAccount));
  }
  if (row->Status != 1) return UserRefused("账号已被禁用");
  // The read took the rest of the deadline: no hash is started past it.
  if (Clock::now() >= deadline) return LoginFault(Error("context deadline exceeded"), deadline, utility::kServerBusy);
  auto match = CheckPasswordOnPool(password, row->PasswordDigest, static_cast<std::uint64_t>(attempt->Rank()));
  if (!match) {
    attempt->Busy();
    return HashesBusy();
  }
  if (checked) *checked = true;
  if (!*match) {
    attempt->Failed(row->UserName);
    log::Warn("sUser {} Login req error. ip: {}.", user_name, ip);
    return UserRefused(std::string(kWrongPassword));
  }
  attempt->Succeeded(row->UserName);
  // The token and the answer carry a signed id: an account beyond one cannot log in.
  const auto id = Narrow<std::int64_t>(row->ID);
  if (!id) return BadInput(Error(fmt::format("admin id {} does not fit the token's signed 64-bit id", row->ID)));

  utility::UserClaims claims;
  claims.ID = *id;
  claims.UserName = row->UserName;
  claims.RoleId = row->RoleID;
  claims.Avatar = row->Avatar;
  claims.Nickname = row->Nickname;
  auto token = IssueToken(admin, claims);
  if (!token) return LoginFault(token.error(), deadline, utility::kServerBusy);

  forms::UserLoginRes res{.ID = claims.ID,
                          .UserName = row->UserName,
                          .Nickname = row->Nickname,
                          .Status = row->Status,
                          .Avatar = row->Avatar,
                          .Token = *token};
  return Ok("OK", boost::json::value_from(std::move(res)));
}

utility::Response sUser::Me(const utility::UserClaims& claims, const config::RoleGrant* known_role) const {
  // The thread's own, filled in place: its texts and list keep their room from one request to
  // the next, and the answer's tree is copied out of it.
  thread_local forms::UserMeReq me;
  me.ID = claims.ID;
  me.UserName = claims.UserName;
  me.RoleId = claims.RoleId;
  me.Avatar = claims.Avatar;
  me.Nickname = claims.Nickname;
  me.Permissions.reserve(1 + config::AuthMenuMap.size());  // the super role's: every menu
  std::size_t filled = 0;
  auto put = [&](std::string_view label, std::string_view value) {
    if (filled == me.Permissions.size()) me.Permissions.emplace_back();
    me.Permissions[filled].Label = label;
    me.Permissions[filled].Value = value;
    ++filled;
  };
  put("控制台", "value");

  std::optional<model::AdminRole> read;
  std::string_view key, permissions;
  if (known_role) {
    key = known_role->key;
    permissions = known_role->permissions;
  } else {
    auto role = AdminRole.GetRole(claims.RoleId);
    if (!role) return BadInput(role.error());  // the database's fault, not the request's
    if (!*role) return utility::Err(utility::kCodeBadInput, "参数错误", Error(std::string(orm::kRecordNotFound)));
    read = std::move(**role);
    key = read->Key;
    permissions = read->Permissions;
  }

  auto add = [&](std::int64_t id) {
    auto key = Narrow<int>(id);
    if (!key || *key < 0) return;
    auto menu = config::AuthMenuMap.find(*key);
    if (menu == config::AuthMenuMap.end()) return;
    auto name = config::AuthNameMap.find(menu->first);
    put(name == config::AuthNameMap.end() ? std::string_view() : std::string_view(name->second), menu->second);
  };
  if (key == "super") {
    for (const auto& [id, key] : config::AuthMenuMap) add(id);
  } else {
    auto ids = config::ParsePermissionIds(std::string(permissions));
    if (!ids) return utility::Err(utility::kCodeBadInput, "参数错误", ids.error());
    for (std::int64_t id : *ids) add(id);
  }
  me.Permissions.resize(filled);
  me.IsSuper = claims.UserName == "admin";
  return Ok("获取成功", boost::json::value_from(me, utility::AnswerStorage()));
}

utility::Response sUser::List(const forms::AdminUserListReq& req) const {
  auto checked = forms::CalculatePage(req.Page, req.PerPage, "pageSize");
  if (!checked) return utility::Err(utility::kCodeBadInput, checked.error().message);
  const forms::Paging& paging = *checked;
  auto admin = query::Use(config::AdminDB());
  auto u = admin.AdminUser();
  auto listed = forms::CountThenPage(u.Order(u.ID.Desc()), paging);
  if (!listed.count) return utility::Err(utility::kCodeBadInput, "查询出错 count", listed.count.error());
  auto res = forms::ListHead<forms::UserAccountListRes>(paging, *listed.count);
  if (*listed.count > 0) {
    if (!listed.rows) return utility::Err(utility::kCodeBadInput, "查询出错 lists", listed.rows.error());
    std::map<std::int64_t, std::string> role_names;  // a page often repeats a role
    boost::json::array list;
    for (const model::AdminUser& r : *listed.rows) {
      auto known = role_names.find(r.RoleID);
      if (known == role_names.end()) {
        auto role = AdminRole.GetRole(r.RoleID);
        known = role_names.emplace(r.RoleID, role && *role ? (*role)->Name : "未绑定角色").first;
      }
      forms::AdminUserListModel m{.ID = r.ID,
                                  .RoleID = r.RoleID,
                                  .UserName = r.UserName,
                                  .Nickname = r.Nickname,
                                  .Avatar = r.Avatar,
                                  .Status = r.Status,
                                  .CreatedAt = ToDateTime(r.CreatedAt),
                                  .UpdatedAt = ToDateTime(r.UpdatedAt),
                                  .RoleName = known->second};
      list.push_back(boost::json::value_from(m));
    }
    res.List = std::move(list);
  }
  return Ok("OK", boost::json::value_from(std::move(res)));
}

utility::Response sUser::Edit(const forms::AdminUserEditReq& req) const {
  log::Warn("sUser Edit req:{}", DescribeUserEdit(req));
  if (req.RoleID <= 0) return UserRefused("角色不能为空");
  if (req.UserName.empty()) return UserRefused("用户名不能为空");
  const auto role = Narrow<std::int32_t>(req.RoleID);
  if (!role) return utility::Err(utility::kCodeBadInput, "参数错误", Error("role_id out of range"));
  auto admin = query::Use(config::AdminDB());

  model::AdminUser row;
  row.RoleID = *role;
  row.UserName = req.UserName;
  row.Nickname = req.Nickname;
  row.Status = req.Status;

  if (req.ID <= 0) {
    if (req.Password.empty()) return UserRefused("密码不能为空");
    auto digest = NewDigest(req.Password);
    if (!digest) return digest.error();
    row.PasswordDigest = *digest;
    if (auto created = admin.AdminUser().Create(row); !created) return WriteFailed(created.error());
    return Ok();
  }

  row.ID = static_cast<std::uint64_t>(req.ID);  // above 0 here
  // A status other than 1 disables the account (0 is left unwritten): its tokens end with it,
  // so that enabling it again brings none of them back.
  const bool disables = req.Status != 0 && req.Status != 1;
  auto updated = admin.Transaction([&](query::Query& tx) -> Result<void> {
    if (auto written = tx.AdminUser().Updates(row); !written) return std::unexpected(written.error());
    return disables ? EndSessions(tx, req.ID) : Result<void>{};
  });
  AccountChanged(req.ID);  // its status or role, now committed
  if (!updated) return utility::Err(utility::kCodeBadInput, "更新出错", updated.error());
  return Ok();
}

utility::Response sUser::ResetPassword(const forms::AdminUserResetPasswordReq& req) const {
  log::Warn("sUser ResetPassword req:{{ID:{}}}", req.ID);
  if (req.ID <= 0) return UserRefused("用于ID不能为空");
  if (req.Password.empty()) return UserRefused("密码不能为空");
  auto digest = NewDigest(req.Password);
  if (!digest) return digest.error();
  if (auto set = SetDigest(req.ID, *digest); !set) {
    return utility::Err(utility::kCodeBadInput, "更新出错", set.error());
  }
  return Ok();
}

utility::Response sUser::UpdatePassword(const utility::UserClaims* claims,
                                        const forms::AdminUserUpdatePasswordReq& req) const {
  log::Warn("sUser UpdatePassword req:{{}}");
  const std::int64_t id = claims ? claims->ID : 0;
  if (id <= 0) return UserRefused("用户信息获取失败");
  auto admin = query::Use(config::AdminDB());
  auto u = admin.AdminUser();
  auto row = u.Where(u.ID.Eq(id)).First();
  if (!row) return BadInput(row.error());
  auto match = CheckPasswordOnPool(req.OldPassword, row->PasswordDigest, 0);
  if (!match) return HashesBusy();
  if (!*match) return UserRefused("老密码不正确");
  auto digest = NewDigest(req.NewPassword);
  if (!digest) return digest.error();
  // The token that asked keeps working; every other one of the account ends.
  if (auto set = SetDigest(id, *digest, claims->Registered.id); !set)
    return utility::Err(utility::kCodeBadInput, "更新出错", set.error());
  return Ok();
}

utility::Response sUser::Logout(const utility::UserClaims& claims) const {
  if (auto ended = EndSession(query::Use(config::AdminDB()), claims.ID, claims.Registered.id); !ended)
    return utility::Err(utility::kCodeBadInput, "退出失败", ended.error());
  return Ok("退出成功");
}

Result<model::AdminUser> sUser::GetUserInfo(http::Context& c) const {
  const std::int64_t id = utility::GetUID(c);
  if (id <= 0) {
    utility::Render(c, utility::Err(utility::kCodeRefused, "用户信息获取失败"));
    c.Abort();
    return Fail(std::string(orm::kRecordNotFound));
  }
  auto admin = query::Use(config::AdminDB());
  auto u = admin.AdminUser();
  return u.Where(u.ID.Eq(id)).First();
}

Result<std::int64_t> sUser::GetUserRoleId(http::Context& c) const {
  auto row = GetUserInfo(c);
  if (row) return row->RoleID;
  if (orm::IsRecordNotFound(row.error())) return 0;
  return std::unexpected(row.error());
}

}  // namespace plindor::service
