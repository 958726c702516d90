#include "plindor/service/core/admin_sessions.hpp"

#include "plindor/config/init.hpp"
#include "plindor/schema/model/admin_session.hpp"
#include "plindor/service/core/account_changes.hpp"

#include <openssl/rand.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <vector>

namespace plindor::service {

namespace {

// Sessions over the bound that one login ends; more (a table filled before the bound) go with the
// next logins.
constexpr std::int64_t kSessionsEndedPerLogin = 1000;

// The login's time in microseconds as 16 hexadecimal digits, so that the ids of one second sort
// as their logins came, then 128 random bits in hexadecimal: no two logins share one, in the same
// microsecond neither. The table holds ids without the time too (32 digits), of logins before it.
Result<std::string> NewSessionId() {
  unsigned char bytes[16];
  if (RAND_bytes(bytes, sizeof bytes) != 1) return Fail("no random bytes from the system");
  static constexpr char kDigits[] = "0123456789abcdef";
  const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
  auto login = static_cast<std::uint64_t>(std::max<std::int64_t>(micros, 0));
  std::string id(16, '0');
  for (std::size_t i = id.size(); i-- > 0; login >>= 4) id[i] = kDigits[login & 15];
  for (unsigned char b : bytes) {
    id += kDigits[b >> 4];
    id += kDigits[b & 15];
  }
  return id;
}

std::int64_t UnixSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Keeps the account's newest sessions, `kept` among them, within the bound. Each session lives
// 30 days from its login second, so the nearest expiry is the oldest login; within one second
// the id orders them by the login's microsecond, then by its random part.
Result<void> EndOldestSessions(const query::Query& q, std::int64_t admin_id, const std::string& kept) {
  auto s = q.AdminSession();
  auto over = s.Where(s.AdminID.Eq(admin_id), s.ID.Neq(kept))
                  .Order(s.ExpiresAt.Desc(), s.ID.Desc())
                  .Offset(static_cast<std::int64_t>(kMaxSessionsPerAdmin) - 1)
                  .Limit(kSessionsEndedPerLogin)
                  .Find();
  if (!over) return std::unexpected(over.error());
  if (over->empty()) return {};
  std::vector<std::string> ids;
  for (const model::AdminSession& r : *over) ids.push_back(r.ID);
  auto d = q.AdminSession();
  if (auto ended = d.Where(d.AdminID.Eq(admin_id), d.ID.In(ids)).Delete(); !ended)
    return std::unexpected(ended.error());
  AccountChanged(admin_id);
  return {};
}

}  // namespace

Result<std::string> IssueToken(const query::Query& q, utility::UserClaims claims, std::string_view key,
                               std::int64_t now) {
  auto id = NewSessionId();
  if (!id) return std::unexpected(id.error());
  auto s = q.AdminSession();
  if (auto pruned = s.Where(s.ExpiresAt.Lt(now)).Delete(); !pruned) return std::unexpected(pruned.error());
  model::AdminSession row;
  row.ID = *id;
  row.AdminID = claims.ID;
  row.ExpiresAt = now + utility::kEffectTime;  // the token's "exp"
  if (auto created = q.AdminSession().Create(row); !created) return std::unexpected(created.error());
  if (auto ended = EndOldestSessions(q, claims.ID, *id); !ended) return std::unexpected(ended.error());
  // Its row is written (a caller's transaction not yet committed hands out no token either).
  SessionOpened(claims.ID, *id);
  claims.Registered.id = std::move(*id);
  return utility::GenerateToken(std::move(claims), key, now);
}

Result<std::string> IssueToken(const query::Query& q, utility::UserClaims claims) {
  return IssueToken(q, std::move(claims), config::JwtSecret(), UnixSeconds());
}

Result<void> EndSession(const query::Query& q, std::int64_t admin_id, std::string_view session) {
  auto s = q.AdminSession();
  auto ended = s.Where(s.AdminID.Eq(admin_id), s.ID.Eq(std::string(session))).Delete();
  if (!ended) return std::unexpected(ended.error());
  AccountChanged(admin_id);
  return {};
}

Result<void> EndSessions(const query::Query& q, std::int64_t admin_id, std::string_view keep) {
  auto s = q.AdminSession();
  auto ended = keep.empty() ? s.Where(s.AdminID.Eq(admin_id)).Delete()
                            : s.Where(s.AdminID.Eq(admin_id), s.ID.Neq(std::string(keep))).Delete();
  if (!ended) return std::unexpected(ended.error());
  AccountChanged(admin_id);  // a caller in a transaction tells again once it has committed
  return {};
}

}  // namespace plindor::service
