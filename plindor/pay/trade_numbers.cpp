/*
 * Picks a free second for the id under the lock, then builds the number from it once the lock is
 * released.
 */
#include "plindor/pay/trade_numbers.hpp"

#include "plindor/pay/client.hpp"

#include <algorithm>

namespace plindor::pay {

TradeNumbers::TradeNumbers(Clock clock) : clock_(std::move(clock)) {
  if (!clock_) clock_ = [] { return std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()); };
}

std::string TradeNumbers::Next(std::int64_t id) {
  const std::chrono::sys_seconds now = clock_();
  std::chrono::sys_seconds at = now;
  {
    std::lock_guard lock(mutex_);
    std::erase_if(last_, [&](const auto& entry) { return entry.second < now; });
    auto [it, fresh] = last_.try_emplace(id, now);
    // An entry ahead of the clock outlives the erase above, so three calls for one id in second
    // 100 get 100, 101 and 102.
    if (!fresh) it->second = at = std::max(now, it->second + std::chrono::seconds(1));
  }
  return CreateOutTradeNo(id, at);
}

}  // namespace plindor::pay
