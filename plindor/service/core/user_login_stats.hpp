// The administrators' login-failure counters per client address: eleven failures count up, the
// twelfth bans the address for an hour. Memory only; a restart forgets everything. Safe to share:
// one lock guards the table and is held for the table operation alone.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

namespace plindor::service {

struct LoginStats {
  std::int64_t FailNum = 0;  // failures since the entry was made or reset
  std::int64_t BanTs = 0;    // Unix seconds at which the ban began; 0 = no ban
};

inline constexpr std::int64_t kLoginBanSeconds = 3600;
inline constexpr std::int64_t kLoginBanPurgeSeconds = 86400;
// Failures counted before the next one starts a ban.
inline constexpr std::int64_t kLoginFailuresBeforeBan = 11;

// Unix seconds; the seam through which tests move time.
using UnixClock = std::function<std::int64_t()>;
std::int64_t UnixNow();

class LoginFailures {
 public:
  explicit LoginFailures(UnixClock now = UnixNow) : now_(std::move(now)) {}

  // False while the address is banned; a ban that has run out resets the entry.
  bool CheckLoginAllow(const std::string& ip);
  // Counts one failure; the one after eleven starts the ban and purges every entry whose ban
  // (if any) began more than a day ago, partial counts of other addresses included.
  void AddFailNum(const std::string& ip);
  // After a successful login.
  void Remove(const std::string& ip);

  std::optional<LoginStats> Get(const std::string& ip) const;
  std::size_t Size() const;

 private:
  UnixClock now_;
  mutable std::mutex mu_;
  std::unordered_map<std::string, LoginStats> table_;
};

}  // namespace plindor::service
