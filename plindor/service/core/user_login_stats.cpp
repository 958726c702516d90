#include "plindor/service/core/user_login_stats.hpp"

#include <chrono>

namespace plindor::service {

std::int64_t UnixNow() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

bool LoginFailures::CheckLoginAllow(const std::string& ip) {
  const std::int64_t now = now_();
  std::lock_guard lock(mu_);
  auto it = table_.find(ip);
  if (it == table_.end() || it->second.BanTs <= 0) return true;
  if (now < it->second.BanTs + kLoginBanSeconds) return false;
  it->second = LoginStats{};
  return true;
}

void LoginFailures::AddFailNum(const std::string& ip) {
  const std::int64_t now = now_();
  std::lock_guard lock(mu_);
  LoginStats& stats = table_[ip];
  if (stats.BanTs > 0) return;
  if (stats.FailNum < kLoginFailuresBeforeBan) {
    ++stats.FailNum;
    return;
  }
  stats.BanTs = now;
  std::erase_if(table_, [now](const auto& entry) { return entry.second.BanTs + kLoginBanPurgeSeconds < now; });
}

void LoginFailures::Remove(const std::string& ip) {
  std::lock_guard lock(mu_);
  table_.erase(ip);
}

std::optional<LoginStats> LoginFailures::Get(const std::string& ip) const {
  std::lock_guard lock(mu_);
  auto it = table_.find(ip);
  if (it == table_.end()) return std::nullopt;
  return it->second;
}

std::size_t LoginFailures::Size() const {
  std::lock_guard lock(mu_);
  return table_.size();
}

}  // namespace plindor::service
