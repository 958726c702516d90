/*
 * Sets up the first administrator of an empty installation. EnsureFirstAdmin stops early when the
 * account table holds rows, or when there is neither a given password nor a `keep` to take a
 * generated one. Otherwise it settles the password, checks and hashes it, lets EnsureSuperRole
 * supply the role, and creates the account last. Whatever can refuse the password runs before the
 * first write, so a refused one leaves the database untouched.
 */
#include "plindor/service/core/user_init.hpp"

#include "plindor/config/permissions.hpp"
#include "plindor/schema/model/admin_role.hpp"
#include "plindor/schema/model/admin_user.hpp"
#include "plindor/schema/query/query.hpp"
#include "plindor/service/core/user.hpp"
#include "plindor/service/core/user_password.hpp"

#include <openssl/rand.h>

#include <string_view>

namespace plindor::service {

namespace {

Result<bool> EnsureSuperRole(query::Query& q) {
  auto role = q.AdminRole();
  auto found = role.Where(role.ID.Eq(config::kSuperRole)).First();
  if (found) return false;
  // Only a missing row leads to the insert; a failed read does not tell whether the role exists,
  // so it is passed on.
  if (!orm::IsRecordNotFound(found.error())) return std::unexpected(found.error());
  model::AdminRole super;
  super.ID = config::kSuperRole;
  super.Name = "超级管理员";
  super.Key = "super";
  super.Permissions = "[]";
  super.Status = 1;
  if (auto r = role.Create(super); !r) return std::unexpected(r.error());
  return true;
}

}  // namespace

Result<std::string> GeneratePassword() {
  static constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::string out;
  // One draw of 32 bytes nearly always fills the 20 characters; the loop draws again when too many
  // were dropped. Byte 65 gives index 3, a 'D'; byte 250 is skipped.
  while (out.size() < 20) {
    unsigned char bytes[32];
    if (RAND_bytes(bytes, sizeof bytes) != 1) return Fail("no random bytes from the system");
    for (unsigned char b : bytes) {
      // 248 = 4 * 62: dropping larger bytes keeps every character equally likely.
      if (b < 248 && out.size() < 20) out += kAlphabet[b % kAlphabet.size()];
    }
  }
  return out;
}

Result<FirstAdmin> EnsureFirstAdmin(const orm::DB& admin_db, const std::string& user_name,
                                    const std::string& given, const KeepPassword& keep) {
  auto q = query::Use(admin_db);
  auto existing = q.AdminUser().Unscoped().Count();
  if (!existing) return std::unexpected(existing.error());
  FirstAdmin out;
  if (*existing > 0) return out;
  if (given.empty() && !keep) {
    out.outcome = FirstAdmin::Outcome::NoPassword;
    return out;
  }
  if (user_name.empty()) return Fail("ADMIN_INIT_USER is empty");
  std::string password = given;
  if (password.empty()) {
    auto made = GeneratePassword();
    if (!made) return std::unexpected(made.error());
    if (auto kept = keep(*made); !kept) return Fail("generated password not stored: " + kept.error().message);
    password = std::move(*made);
    out.generated = true;
  }
  if (auto ok = CheckNewPassword(password); !ok) return Fail("ADMIN_INIT_PASSWORD: " + ok.error().message);

  auto digest = MakePasswordDigest(password);
  if (!digest) return Fail("ADMIN_INIT_PASSWORD: " + digest.error().message);
  // The role and the account are separate writes: if the second fails, the role stays, and the
  // next run finds it and leaves role_created false.
  auto role = EnsureSuperRole(q);
  if (!role) return Fail("role 1: " + role.error().message);
  out.role_created = *role;

  model::AdminUser admin;
  admin.RoleID = static_cast<std::int32_t>(config::kSuperRole);
  admin.UserName = user_name;
  admin.Nickname = user_name;
  admin.PasswordDigest = *digest;
  admin.Status = 1;
  if (auto r = q.AdminUser().Create(admin); !r) return std::unexpected(r.error());
  out.outcome = FirstAdmin::Outcome::Created;
  out.id = admin.ID;
  return out;
}

}  // namespace plindor::service
