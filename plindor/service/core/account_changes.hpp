// The generation of what the permission check reads of an administrator (the account, its role,
// its sessions): bumped once a write that changes it has been committed (a logout, a password
// change or reset, an account edit or disable, a role edit), so that a kept read taken before is
// never used again; a login's new session is told instead, since it ends none. Per-account counters share a fixed table (an id shares its slot with a few
// others, which then read afresh too); lock-free, safe from any thread.
#pragma once

#include <cstdint>
#include <string_view>

namespace plindor::service {

std::uint64_t AccountGeneration(std::int64_t admin_id);
void AccountChanged(std::int64_t admin_id);
// Every account at once: a role's grant, which many accounts share, changed.
void AllAccountsChanged();

// A login of this back end opened `session` of the account: the permission check's kept read of
// the account, when it is still current, lists it, so that the new token needs no read. The
// listener is the kept store's, set once before requests come; none set, nothing is told.
using SessionListener = void (*)(std::int64_t admin_id, std::string_view session);
void ListenForOpenedSessions(SessionListener listener);
void SessionOpened(std::int64_t admin_id, std::string_view session);

}  // namespace plindor::service
