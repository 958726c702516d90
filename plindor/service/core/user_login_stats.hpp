// The administrators' login-failure counters per client address: eleven failures count up, the
// twelfth bans the address for an hour. An attempt takes its place in the count before its
// password is checked, so attempts at once from one address run no more checks than the count
// allows; a success clears the failures of its own account only. The table is bounded: past it
// the oldest partial counts go first. Memory only; a restart forgets everything. Safe to share:
// one lock guards the table and is held for the table operation alone.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace plindor::service {

struct LoginStats {
  std::int64_t FailNum = 0;  // failures since the entry was made or reset
  std::int64_t BanTs = 0;    // Unix seconds at which the ban began; 0 = no ban
};

inline constexpr std::int64_t kLoginBanSeconds = 3600;
// Failures counted before the next one starts a ban.
inline constexpr std::int64_t kLoginFailuresBeforeBan = 11;
// Addresses the table keeps: about 10 MB at most.
inline constexpr std::size_t kMaxLoginAddresses = 65536;

// Unix seconds; the seam through which tests move time.
using UnixClock = std::function<std::int64_t()>;
std::int64_t UnixNow();

enum class LoginRefusal {
  kBanned,  // the address is banned
  kFull,    // its attempts under way would reach the ban: one of them must end first
};

class LoginFailures {
 public:
  // One login attempt's place in its address's count. Ending it with neither Failed nor
  // Succeeded (a disabled account, a busy pool) counts nothing. Move-only; used by one thread.
  class Attempt {
   public:
    Attempt(Attempt&& other) noexcept : table_(std::exchange(other.table_, nullptr)), ip_(std::move(other.ip_)),
                                         rank_(other.rank_) {}
    Attempt& operator=(Attempt&&) = delete;
    ~Attempt();

    // The address's failures, other attempts under way and attempts turned away busy when this
    // one began: an address that keeps guessing ranks behind one that doesn't.
    std::int64_t Rank() const { return rank_; }
    // `account`: the name the failures are kept under, the account's own when there is one.
    void Failed(const std::string& account);
    // Clears the account's failures at this address; the address's other failures stay.
    void Succeeded(const std::string& account);
    // Not counted as a failure, but ranks the address's later attempts behind: it was turned
    // away because the password checks were busy.
    void Busy();

   private:
    friend class LoginFailures;
    Attempt(LoginFailures* table, std::string ip, std::int64_t rank)
        : table_(table), ip_(std::move(ip)), rank_(rank) {}
    LoginFailures* table_;
    std::string ip_;
    std::int64_t rank_;
  };

  explicit LoginFailures(UnixClock now = UnixNow, std::size_t max_addresses = kMaxLoginAddresses)
      : now_(std::move(now)), max_addresses_(max_addresses) {}

  // An attempt from `ip`, refused while the address is banned or its attempts under way would
  // reach the ban (which counts as busy). A ban that has run out resets the entry.
  std::expected<Attempt, LoginRefusal> Begin(const std::string& ip);

  std::optional<LoginStats> Get(const std::string& ip) const;
  std::size_t Size() const;

 private:
  using Order = std::list<const std::string*>;  // keys of the table, oldest first
  struct Entry {
    LoginStats stats;
    std::int64_t attempts = 0;                                    // under way
    std::int64_t busy = 0;                                        // turned away busy
    std::vector<std::pair<std::string, std::int64_t>> accounts;  // failures by account; at most 11
    Order::iterator place;                                        // in partial_ or banned_
  };
  using Table = std::unordered_map<std::string, Entry>;

  enum class End { kNotCounted, kFailed, kSucceeded, kBusy };
  void Finish(const std::string& ip, End end, const std::string& account);
  void Purge(std::int64_t now);
  void MakeRoom();
  void Erase(Table::iterator it);

  UnixClock now_;
  const std::size_t max_addresses_;
  mutable std::mutex mu_;
  Table table_;
  Order partial_;  // entries without a ban, by their last change
  Order banned_;   // banned entries, by the ban's start
};

// A login attempt's place in its address's count, or why it has none.
using LoginBegun = std::expected<LoginFailures::Attempt, LoginRefusal>;

}  // namespace plindor::service
