#include "plindor/platform/log/access_limit.hpp"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace plindor::log {

namespace {

// Addresses named in one line; the rest are summed.
constexpr std::size_t kAddressesNamed = 16;

// The counter starts its reporter at the first line left out, which writes one line a second
// while any are.
struct AccessLimits {
  std::mutex mu;
  std::condition_variable left_out;
  FormLimiter limiter{kAccessLinesPerAddress, kAccessAddressesHeld};
  bool reporting = false;
};

AccessLimits& AccessLimitsOf() {
  static auto* l = new AccessLimits;  // the reporter may outlive static destruction
  return *l;
}

void ReportAccessLeftOut(AccessLimits* l) {
  std::unique_lock lock(l->mu);
  for (;;) {
    l->left_out.wait(lock, [l] { return l->limiter.HasLeftOut(); });
    lock.unlock();
    std::this_thread::sleep_for(std::chrono::seconds(1));  // a second's worth in one line
    lock.lock();
    std::vector<FormLimiter::LeftOut> left = l->limiter.TakeLeftOut();
    lock.unlock();
    if (!left.empty()) Access(AccessLeftOutFields(left, l->limiter.per_second()));
    lock.lock();
  }
}

}  // namespace

bool AdmitAccess(std::string_view address) {
  std::int64_t second =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
  AccessLimits& l = AccessLimitsOf();
  std::lock_guard lock(l.mu);
  bool first = !l.limiter.HasLeftOut();
  if (l.limiter.Admit(address, second)) return true;
  if (!l.reporting) {
    l.reporting = true;
    std::thread(ReportAccessLeftOut, &l).detach();
  }
  if (first) l.left_out.notify_one();
  return false;
}

Fields AccessLeftOutFields(std::span<const FormLimiter::LeftOut> left, std::uint32_t per_second) {
  std::string named;
  std::uint64_t total = 0, rest = 0;
  for (std::size_t i = 0; i < left.size(); ++i) {
    std::uint64_t& into = i < kAddressesNamed ? total : rest;
    if (__builtin_add_overflow(into, left[i].count, &into)) into = UINT64_MAX;
    if (i >= kAddressesNamed) continue;
    if (i > 0) named += ", ";
    named += left[i].form.empty() ? std::string("(addresses past the ones told apart)") : left[i].form;
    named += " " + std::to_string(left[i].count);
  }
  if (left.size() > kAddressesNamed)
    named += ", " + std::to_string(rest) + " from " + std::to_string(left.size() - kAddressesNamed) + " more";
  if (__builtin_add_overflow(total, rest, &total)) total = UINT64_MAX;
  return {{"msg", "access lines left out: more than " + std::to_string(per_second) +
                      " a second from one address without a logged-in administrator"},
          {"leftOut", std::to_string(total)},
          {"addresses", named}};
}

}  // namespace plindor::log
