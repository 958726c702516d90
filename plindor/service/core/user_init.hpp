// The first administrator of a fresh installation: made from the settings when the account table
// is empty, with the super role 1 it needs. Run once by the set-up tool, from one thread.
#pragma once

#include "plindor/platform/error.hpp"
#include "plindor/platform/orm/db.hpp"

#include <cstdint>
#include <functional>
#include <string>

namespace plindor::service {

struct FirstAdmin {
  enum class Outcome {
    Exists,      // the table already held accounts; nothing was written
    NoPassword,  // the table is empty but no password is set; nothing was written
    Created,
  } outcome = Outcome::Exists;
  std::uint64_t id = 0;
  bool role_created = false;  // role 1 was missing and has been made
  bool generated = false;     // the password was generated and handed to `keep`
};

// Stores a generated password where its owner finds it; called before the account is made.
using KeepPassword = std::function<Result<void>(const std::string& password)>;

// Makes account `user_name` with role 1 when admin_users holds no row at all (deleted ones
// included), and role 1 when it is missing. The password follows the rules of a new password;
// one it refuses is an error. With no password, `keep` (when given) receives a generated one
// first, so the account never exists with a password nobody has; a failure of `keep` writes
// nothing.
Result<FirstAdmin> EnsureFirstAdmin(const orm::DB& admin_db, const std::string& user_name,
                                    const std::string& password, const KeepPassword& keep = {});

// 20 letters and digits from the system's random source (about 119 bits).
Result<std::string> GeneratePassword();

}  // namespace plindor::service
