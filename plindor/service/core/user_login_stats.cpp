#include "plindor/service/core/user_login_stats.hpp"

#include <algorithm>
#include <chrono>
#include <limits>

namespace plindor::service {

std::int64_t UnixNow() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

LoginFailures::Attempt::~Attempt() {
  if (table_) table_->Finish(ip_, End::kNotCounted, {});
}

void LoginFailures::Attempt::Failed(const std::string& account) {
  if (auto* table = std::exchange(table_, nullptr)) table->Finish(ip_, End::kFailed, account);
}

void LoginFailures::Attempt::Succeeded(const std::string& account) {
  if (auto* table = std::exchange(table_, nullptr)) table->Finish(ip_, End::kSucceeded, account);
}

void LoginFailures::Attempt::Busy() {
  if (auto* table = std::exchange(table_, nullptr)) table->Finish(ip_, End::kBusy, {});
}

std::expected<LoginFailures::Attempt, LoginRefusal> LoginFailures::Begin(const std::string& ip) {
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
  if (e.stats.BanTs > 0) {
    if (now < e.stats.BanTs + kLoginBanSeconds) return std::unexpected(LoginRefusal::kBanned);
    e.stats = LoginStats{};
    e.busy = 0;
    partial_.splice(partial_.end(), banned_, e.place);
  }
  if (e.stats.FailNum + e.attempts > kLoginFailuresBeforeBan) {
    ++e.busy;
    return std::unexpected(LoginRefusal::kFull);
  }
  const std::int64_t rank = e.stats.FailNum + e.attempts + e.busy;
  ++e.attempts;
  return Attempt(this, ip, rank);
}

void LoginFailures::Finish(const std::string& ip, End end, const std::string& account) {
  const std::int64_t now = now_();
  std::lock_guard lock(mu_);
  auto it = table_.find(ip);
  if (it == table_.end()) return;
  Entry& e = it->second;
  if (e.attempts > 0) --e.attempts;
  auto counted = std::find_if(e.accounts.begin(), e.accounts.end(), [&](const auto& a) { return a.first == account; });
  if (end == End::kFailed && e.stats.BanTs == 0) {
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
  if (table_.size() < max_addresses_) return;
  for (const std::string* key : partial_) {
    auto it = table_.find(*key);
    if (it->second.attempts == 0) return Erase(it);
  }
  if (!banned_.empty()) Erase(table_.find(*banned_.front()));
}

void LoginFailures::Erase(Table::iterator it) {
  (it->second.stats.BanTs > 0 ? banned_ : partial_).erase(it->second.place);
  table_.erase(it);
}

std::optional<LoginStats> LoginFailures::Get(const std::string& ip) const {
  std::lock_guard lock(mu_);
  auto it = table_.find(ip);
  if (it == table_.end()) return std::nullopt;
  return it->second.stats;
}

std::size_t LoginFailures::Size() const {
  std::lock_guard lock(mu_);
  return table_.size();
}

}  // namespace plindor::service
