// The generation of what the permission check reads of an administrator (the account, its role,
// its sessions): bumped once a write that changes it has been committed (a logout, a password
// change or reset, an account edit or disable, a role edit), so that a kept read taken before is
// never used again. Per-account counters share a fixed table (an id shares its slot with a few
// others, which then read afresh too); lock-free, safe from any thread.
#pragma once

#include <cstdint>

namespace plindor::service {

std::uint64_t AccountGeneration(std::int64_t admin_id);
void AccountChanged(std::int64_t admin_id);
// Every account at once: a role's grant, which many accounts share, changed.
void AllAccountsChanged();

}  // namespace plindor::service
