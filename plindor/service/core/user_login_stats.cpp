/*
 * Counts failed logins by client address and by account, bans an address after too many, and ranks
 * each admitted attempt for its password check. Begin refuses or hands out an Attempt, whose
 * reported outcome, or else its destructor, comes back through Finish to update the counts. An
 * address's entry in table_ is also linked in partial_ or banned_, whichever matches its BanTs.
 * accounts_ and known_ affect only the rank, never a refusal. The lock mu_ covers all of these.
 */
#include "plindor/service/core/user_login_stats.hpp"

#include "plindor/platform/http/address_key.hpp"

#include <algorithm>
#include <chrono>
#include <limits>

namespace plindor::service {

std::int64_t UnixNow() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Drops trailing blanks and lowers ASCII letters only, so "Admin " and "admin" share one key;
// leading blanks and other bytes stay as they are.
std::string LoginAccountKey(std::string_view name) {
  while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.remove_suffix(1);
  std::string key(name);
  for (char& c : key)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return key;
}

template <class Value>
Value* LoginFailures::Recent<Value>::Find(const std::string& key) {
  auto it = index_.find(key);
  return it == index_.end() ? nullptr : &it->second->second;
}

// Moves the key to the newest end, adding it if absent, and at the bound evicts the one untouched
// longest. Find leaves the order alone, so merely ranking an attempt keeps no entry alive.
template <class Value>
Value& LoginFailures::Recent<Value>::Touch(const std::string& key) {
  if (auto it = index_.find(key); it != index_.end()) {
    order_.splice(order_.end(), order_, it->second);
    return it->second->second;
  }
  if (order_.size() >= bound_ && !order_.empty()) {
    index_.erase(order_.front().first);
    order_.pop_front();
  }
  order_.emplace_back(key, Value{});
  index_.emplace(order_.back().first, std::prev(order_.end()));
  return order_.back().second;
}

template <class Value>
template <class Gone>
void LoginFailures::Recent<Value>::DropOldestWhile(Gone gone) {
  while (!order_.empty() && gone(order_.front().second)) {
    index_.erase(order_.front().first);
    order_.pop_front();
  }
}

// An attempt dropped without an outcome, such as one for a disabled account, still gives its place
// back here. Reporting an outcome clears table_, so each attempt is finished once.
LoginFailures::Attempt::~Attempt() {
  if (table_) table_->Finish(ip_, End::kNotCounted, {}, account_);
}

void LoginFailures::Attempt::Failed(const std::string& account) {
  if (auto* table = std::exchange(table_, nullptr)) table->Finish(ip_, End::kFailed, account, account_);
}

void LoginFailures::Attempt::Succeeded(const std::string& account) {
  if (auto* table = std::exchange(table_, nullptr)) table->Finish(ip_, End::kSucceeded, account, account_);
}

void LoginFailures::Attempt::Busy() {
  if (auto* table = std::exchange(table_, nullptr)) table->Finish(ip_, End::kBusy, {}, account_);
}

std::string LoginFailures::KnownKey(const std::string& account, const std::string& ip) {
  return account + '\n' + ip;  // no address key holds a line break: the key parts split at its last one
}

// Failures of whole half-lives gone by are halved away, and `since` moves by as many.
std::int64_t LoginFailures::Decayed(AccountFailures& f, std::int64_t now) {
  if (now <= f.since) return f.count;
  // A count of 12 after two and a half half-lives becomes 3, and `since` moves by two, so the
  // remaining half still counts towards the next halving.
  const std::int64_t periods = (now - f.since) / kAccountFailuresHalfLife;
  f.count = periods >= 63 ? 0 : f.count >> periods;
  f.since += periods * kAccountFailuresHalfLife;
  return f.count;
}

// Under the lock.
std::int64_t LoginFailures::Rank(const Entry& e, const std::string& ip, const std::string& account, std::int64_t now) {
  constexpr std::int64_t kPart = kUnknownLoginRank - 1;  // each part's most: the sum stays far from overflow
  const std::int64_t own = std::min(e.stats.FailNum + e.attempts, kPart) + std::min(e.busy, kPart);
  // A recent success from this address keeps the rank below kUnknownLoginRank and leaves out the
  // account's failures, so guesses made elsewhere do not push its operator back. With 3 own and 5
  // account failures the rank is 3, against kUnknownLoginRank + 8 for an unknown address.
  if (const std::int64_t* success = known_.Find(KnownKey(account, ip)); success && now - *success < kKnownLoginSeconds)
    return std::min(own, kPart);
  std::int64_t failures = 0;
  if (AccountFailures* f = accounts_.Find(account)) failures = std::min(Decayed(*f, now), kPart);
  return kUnknownLoginRank + own + failures;
}

std::expected<LoginFailures::Attempt, LoginRefusal> LoginFailures::Begin(const std::string& address,
                                                                         std::string_view account_name) {
  return Begin(http::KeyedAddress{http::AddressKey(address)}, account_name);
}

std::expected<LoginFailures::Attempt, LoginRefusal> LoginFailures::Begin(http::KeyedAddress address,
                                                                         std::string_view account_name) {
  const std::string ip(address.key);
  std::string account = LoginAccountKey(account_name);
  const std::int64_t now = now_();
  std::lock_guard lock(mu_);
  Purge(now);
  auto it = table_.find(ip);
  if (it == table_.end()) {
    MakeRoom();
    it = table_.emplace(ip, Entry{}).first;
    it->second.place = partial_.insert(partial_.end(), &it->first);
  }
  Entry& e = it->second;
  // Purge stops at the first ban still running, so one that has run out behind it is lifted here.
  // Attempts under way stay counted, since each will still reach Finish.
  if (e.stats.BanTs > 0) {
    if (now < e.stats.BanTs + kLoginBanSeconds) return std::unexpected(LoginRefusal::kBanned);
    e.stats = LoginStats{};
    e.busy = 0;
    partial_.splice(partial_.end(), banned_, e.place);
  }
  // Attempts under way count as if they will fail, so parallel guesses cannot outrun the ban. With
  // a limit of 5, 3 failures and 2 under way admit one more; 3 and 3 do not.
  if (e.stats.FailNum + e.attempts > kLoginFailuresBeforeBan) {
    ++e.busy;
    return std::unexpected(LoginRefusal::kFull);
  }
  // Ranked before it is counted, so an attempt does not push itself back.
  const std::int64_t rank = Rank(e, ip, account, now);
  ++e.attempts;
  return Attempt(this, ip, std::move(account), rank);
}

void LoginFailures::Finish(const std::string& ip, End end, const std::string& account, const std::string& asked) {
  const std::int64_t now = now_();
  std::lock_guard lock(mu_);
  if (end == End::kFailed) {
    // Under the account's own name, and under the name as asked where the two differ: a spelling
    // the column finds the account by ranks with the account's guesses from its next use on.
    const std::string own = LoginAccountKey(account);
    for (const std::string* name : {&own, &asked}) {
      if (name->empty() || (name == &asked && asked == own)) continue;
      AccountFailures& f = accounts_.Touch(*name);
      // The half-life starts at the first failure; later ones are halved before the new one is
      // added, so 8 failures two half-lives old become 2, then 3.
      if (f.count == 0) f.since = now;
      Decayed(f, now);
      if (f.count < std::numeric_limits<std::int64_t>::max()) ++f.count;
    }
    accounts_.DropOldestWhile([&](AccountFailures& f) { return Decayed(f, now) == 0; });
  } else if (end == End::kSucceeded) {
    // The name as asked too: the operator asks by it next time.
    const std::string own = LoginAccountKey(account);
    known_.Touch(KnownKey(own, ip)) = now;
    if (!asked.empty() && asked != own) known_.Touch(KnownKey(asked, ip)) = now;
    known_.DropOldestWhile([&](std::int64_t success) { return now - success >= kKnownLoginSeconds; });
  }
  auto it = table_.find(ip);
  // The entry may be gone by now: Purge and MakeRoom can erase a banned address while its attempts
  // still run.
  if (it == table_.end()) return;
  Entry& e = it->second;
  if (e.attempts > 0) --e.attempts;
  auto counted = std::find_if(e.accounts.begin(), e.accounts.end(), [&](const auto& a) { return a.first == account; });
  if (end == End::kFailed && e.stats.BanTs == 0) {
    // With a limit of 5, the sixth failure bans. Clearing `accounts` keeps a late success from
    // lowering FailNum during the ban.
    if (e.stats.FailNum >= kLoginFailuresBeforeBan) {
      e.stats.BanTs = now;
      e.accounts.clear();
      banned_.splice(banned_.end(), partial_, e.place);
    } else {
      ++e.stats.FailNum;
      if (counted == e.accounts.end()) e.accounts.emplace_back(account, 1);
      else ++counted->second;
      partial_.splice(partial_.end(), partial_, e.place);
    }
  } else if (end == End::kSucceeded && counted != e.accounts.end()) {
    // Only this account's failures are forgiven: after 2 on one account and 3 on another, a
    // success on the first leaves 3, so logging in to one's own account does not wipe out guesses
    // at others.
    e.stats.FailNum -= counted->second;
    e.accounts.erase(counted);
  } else if (end == End::kBusy && e.busy < std::numeric_limits<std::int64_t>::max()) {
    ++e.busy;
  }
  if (e.stats.BanTs == 0 && e.stats.FailNum == 0 && e.attempts == 0 && e.busy == 0) Erase(it);
}

// Bans that have run out; partial counts never expire, they give way to the bound instead.
void LoginFailures::Purge(std::int64_t now) {
  while (!banned_.empty()) {
    auto it = table_.find(*banned_.front());
    if (now < it->second.stats.BanTs + kLoginBanSeconds) return;
    Erase(it);
  }
}

// The oldest partial count not under way goes first; only a table of bans and attempts under
// way gives up its oldest ban, so that a full table never refuses a new address.
void LoginFailures::MakeRoom() {
  // Returns right after erasing, as the loop's iterator is then invalid. If every entry is a count
  // under way, nothing is erased and the table grows past its bound.
  if (table_.size() < max_addresses_) return;
  for (const std::string* key : partial_) {
    auto it = table_.find(*key);
    if (it->second.attempts == 0) return Erase(it);
  }
  if (!banned_.empty()) Erase(table_.find(*banned_.front()));
}

// BanTs selects the list, so it must change together with the splice between lists. The link goes
// first, because it points at the key that table_ owns.
void LoginFailures::Erase(Table::iterator it) {
  (it->second.stats.BanTs > 0 ? banned_ : partial_).erase(it->second.place);
  table_.erase(it);
}

// Nothing is purged here, so the copy may show a ban that has already run out.
std::optional<LoginStats> LoginFailures::Get(const std::string& address) const {
  const std::string ip = http::AddressKey(address);
  std::lock_guard lock(mu_);
  auto it = table_.find(ip);
  if (it == table_.end()) return std::nullopt;
  return it->second.stats;
}

std::size_t LoginFailures::Size() const {
  std::lock_guard lock(mu_);
  return table_.size();
}

std::size_t LoginFailures::KnownLogins() const {
  std::lock_guard lock(mu_);
  return known_.Size();
}

}  // namespace plindor::service
