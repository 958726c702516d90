// The administrators' login counters. By client address (an IPv6 one by its /64): eleven
// failures count up, the twelfth bans the address for an hour. An attempt takes its place in the
// count before its password is checked, so attempts at once from one address run no more checks
// than the count allows; a success clears the failures of its own account only. Beside them, what
// ranks an attempt in the password queue by what a guesser can't forge: the accounts' successful
// logins by address (an account logging in again from an address it logged in from within 30 days
// goes ahead of every other attempt), and each account's recent failures from any address (so
// that guesses at one account from many addresses sink). Every table is bounded, the oldest entry
// given up first. Memory only; a restart forgets everything. Safe to share: one lock guards the
// tables and is held for the table operation alone.
#pragma once

#include "plindor/platform/http/address_key.hpp"

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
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
// How long a successful login keeps its account and address known, and how many such pairs are
// kept (about 4 MB): past the bound the pair whose last success is oldest goes.
inline constexpr std::int64_t kKnownLoginSeconds = std::int64_t{30} * 24 * 3600;
inline constexpr std::size_t kMaxKnownLogins = 16384;
// An account's failures halve every 10 minutes; the accounts told apart (about 4 MB), the one
// whose last failure is oldest given up first.
inline constexpr std::int64_t kAccountFailuresHalfLife = 600;
inline constexpr std::size_t kMaxLoginAccounts = 16384;
// Every attempt but those of an account from an address it is known at ranks past this.
inline constexpr std::int64_t kUnknownLoginRank = std::int64_t{1} << 32;

// The name an account's counts are kept under: ASCII letters in lower case and trailing blanks
// dropped, as the accounts' column compares names, so that "Admin " counts as "admin".
std::string LoginAccountKey(std::string_view name);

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
  // Succeeded (a disabled account, a busy pool, a failed statement) counts nothing. Move-only;
  // used by one thread.
  class Attempt {
   public:
    Attempt(Attempt&& other) noexcept
        : table_(std::exchange(other.table_, nullptr)), ip_(std::move(other.ip_)),
          account_(std::move(other.account_)), rank_(other.rank_), began_(other.began_) {}
    Attempt& operator=(Attempt&&) = delete;
    ~Attempt();

    // Its place in the password queue, lower first: the address's failures, other attempts under
    // way and attempts turned away busy when this one began (an address that keeps guessing ranks
    // behind one that doesn't); past kUnknownLoginRank, unless its account logged in from this
    // address within kKnownLoginSeconds, with the account's recent failures added.
    std::int64_t Rank() const { return rank_; }
    // When the attempt took its place: the login's deadline runs from here, its wait for a
    // password thread included.
    std::chrono::steady_clock::time_point Began() const { return began_; }
    // `account`: the name the failures are kept under, the account's own when there is one.
    void Failed(const std::string& account);
    // Clears the account's failures at this address (the address's other failures stay) and
    // makes the account known at the address.
    void Succeeded(const std::string& account);
    // Not counted as a failure, but ranks the address's later attempts behind: it was turned
    // away because the password checks were busy.
    void Busy();

   private:
    friend class LoginFailures;
    Attempt(LoginFailures* table, std::string ip, std::string account, std::int64_t rank)
        : table_(table), ip_(std::move(ip)), account_(std::move(account)), rank_(rank),
          began_(std::chrono::steady_clock::now()) {}
    LoginFailures* table_;
    std::string ip_;       // AddressKey
    std::string account_;  // LoginAccountKey of the name the attempt gave
    std::int64_t rank_;
    std::chrono::steady_clock::time_point began_;
  };

  explicit LoginFailures(UnixClock now = UnixNow, std::size_t max_addresses = kMaxLoginAddresses)
      : now_(std::move(now)), max_addresses_(max_addresses) {}

  // An attempt from `address` (counted as its http::AddressKey) at the account named `account`
  // (as the login gave it), refused while the address is banned or its attempts under way would
  // reach the ban (which counts as busy). A ban that has run out resets the entry.
  std::expected<Attempt, LoginRefusal> Begin(const std::string& address, std::string_view account = {});
  // The same for an address already keyed: a request's (http::Context::ClientAddressKey).
  std::expected<Attempt, LoginRefusal> Begin(http::KeyedAddress address, std::string_view account = {});

  std::optional<LoginStats> Get(const std::string& address) const;
  std::size_t Size() const;  // addresses
  std::size_t KnownLogins() const;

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
  // `account`: the name the end names; `asked`: the attempt's own LoginAccountKey.
  void Finish(const std::string& ip, End end, const std::string& account, const std::string& asked);
  void Purge(std::int64_t now);
  void MakeRoom();
  void Erase(Table::iterator it);

  // Entries by key, the one touched last at the back; past the bound the front one goes.
  template <class Value>
  class Recent {
   public:
    explicit Recent(std::size_t bound) : bound_(bound) {}
    Value* Find(const std::string& key);
    Value& Touch(const std::string& key);  // found or made
    template <class Gone>
    void DropOldestWhile(Gone gone);
    std::size_t Size() const { return order_.size(); }

   private:
    using Order = std::list<std::pair<std::string, Value>>;
    const std::size_t bound_;
    Order order_;
    std::unordered_map<std::string_view, typename Order::iterator> index_;  // keys live in order_
  };
  struct AccountFailures {
    std::int64_t count = 0;
    std::int64_t since = 0;  // the start of the half-life period `count` stands at
  };
  std::int64_t Rank(const Entry& e, const std::string& ip, const std::string& account, std::int64_t now);
  static std::int64_t Decayed(AccountFailures& f, std::int64_t now);
  static std::string KnownKey(const std::string& account, const std::string& ip);

  UnixClock now_;
  const std::size_t max_addresses_;
  mutable std::mutex mu_;
  Table table_;
  Order partial_;  // entries without a ban, by their last change
  Order banned_;   // banned entries, by the ban's start
  Recent<std::int64_t> known_{kMaxKnownLogins};           // account and address: the last success
  Recent<AccountFailures> accounts_{kMaxLoginAccounts};  // by account, the last failure at the back
};

// A login attempt's place in its address's count, or why it has none.
using LoginBegun = std::expected<LoginFailures::Attempt, LoginRefusal>;

}  // namespace plindor::service
