#include "plindor/platform/http/io_lanes.hpp"

#include "plindor/platform/tasks/thread_name.hpp"

#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>

#include <sched.h>
#include <unistd.h>

#include <chrono>
#include <climits>

namespace plindor::http {

void RunLane(IoLane& lane, std::chrono::microseconds idle_spin) {
  using Clock = std::chrono::steady_clock;
  boost::asio::io_context& ioc = lane.ioc;
  auto last_work = Clock::now();
  bool spin = true;
  for (;;) {
    if (ioc.poll() > 0) {
      last_work = Clock::now();
      continue;
    }
    if (ioc.stopped()) return;
    if (spin && Clock::now() - last_work < idle_spin) {
      ::sched_yield();
      continue;
    }
    auto sleep_from = Clock::now();
    if (ioc.run_one() == 0) return;
    last_work = Clock::now();
    spin = last_work - sleep_from < idle_spin;
  }
}

boost::asio::ip::tcp::socket Adopt(boost::asio::ip::tcp::socket accepted, IoLane& lane) {
  using boost::asio::ip::tcp;
  tcp::socket socket(boost::asio::make_strand(lane.ioc));
  boost::system::error_code ec;
  tcp::endpoint local = accepted.local_endpoint(ec);
  if (ec) return socket;  // gone already
  int fd = accepted.release(ec);
  if (ec) return socket;  // still the accepted socket's, which closes it
  if (socket.assign(local.protocol(), fd, ec); ec) ::close(fd);
  return socket;
}

IoLanes::IoLanes(unsigned lanes, std::chrono::milliseconds watch_tick)
    : watch_tick_(watch_tick), free_helpers_(lanes > 1 ? lanes - 1 : 1) {
  if (lanes == 0) lanes = 1;
  for (unsigned i = 0; i < lanes; ++i) lanes_.push_back(std::make_unique<IoLane>(i == 0));
}

IoLanes::~IoLanes() { Stop(); }

LaneLease IoLanes::Place() {
  // A chain may start on a lane between the look and the count: the count goes first, then the
  // chain is looked at again, and a chain that starts after sees the count and asks a helper.
  for (std::size_t tries = 0; tries < lanes_.size(); ++tries) {
    IoLane* best = nullptr;
    int fewest = INT_MAX;
    for (auto& lane : lanes_) {
      if (lane->chains.load() > 0) continue;
      int n = lane->connections.load();
      if (n < fewest) best = lane.get(), fewest = n;
    }
    if (!best) break;
    best->connections.fetch_add(1);
    if (best->chains.load() == 0) return LaneLease(best);
    best->connections.fetch_sub(1);
  }
  lanes_.front()->connections.fetch_add(1);
  return LaneLease(lanes_.front().get());
}

bool IoLanes::EnterChain(IoLane& lane, bool& helper) {
  helper = false;
  int others = lane.chains.fetch_add(1);
  // Every connection of the lane in a chain, this one included: none is left to read.
  if (lane.connections.load() <= others + 1) return true;
  if (others == 0) {
    int leaving = IoLane::kLeaving;
    if (lane.help.compare_exchange_strong(leaving, IoLane::kHelping)) {  // kept before it left
      helper = true;
      return true;
    }
    // Counted before the state shows it, so that the watch never takes this chain for the last.
    lane.kept.fetch_add(1);
    int none = IoLane::kNoHelper;
    if (lane.help.compare_exchange_strong(none, IoLane::kKept)) {
      if (TakeFreeHelper()) {
        helper = true;
        WakeWatch();
        return true;
      }
      lane.help.store(IoLane::kNoHelper);
    }
  }
  lane.chains.fetch_sub(1);
  return false;
}

bool IoLanes::TakeFreeHelper() {
  unsigned free = free_helpers_.load();
  while (free > 0 && !stopping_.load())
    if (free_helpers_.compare_exchange_weak(free, free - 1)) return true;
  return false;
}

// The watch sleeps through a tick without keeping (at an operator's pace most are): the first
// chain to keep a helper after it wakes it, under the lock, so that the wake is never lost.
void IoLanes::WakeWatch() {
  if (!watch_idle_.load() || !watch_idle_.exchange(false)) return;
  std::lock_guard lock(mu_);
  watch_cv_.notify_one();
}

void IoLanes::CallHelper(IoLane& lane) {
  int kept = IoLane::kKept;
  if (!lane.help.compare_exchange_strong(kept, IoLane::kHelping)) return;
  std::lock_guard lock(mu_);
  if (stopping_) return;
  asked_.push_back(&lane);
  asked_cv_.notify_one();
}

void IoLanes::LeaveChain(IoLane& lane, bool helper) {
  if (helper) {
    int kept = IoLane::kKept;
    if (lane.help.compare_exchange_strong(kept, IoLane::kNoHelper)) {
      free_helpers_.fetch_add(1);  // never called in
    } else {
      lane.help.store(IoLane::kLeaving);
      // Wakes a helper waiting in the context; the lane's thread may take it instead, and then
      // the helper leaves at its next look.
      boost::asio::post(lane.ioc, [] {});
    }
  }
  lane.chains.fetch_sub(1);
}

void IoLanes::StartHelpers() {
  std::lock_guard lock(mu_);
  if (!helpers_.empty() || stopping_) return;
  unsigned n = free_helpers_.load();
  for (unsigned i = 0; i < n; ++i) helpers_.emplace_back([this] { Help(); });
  if (watch_tick_.count() > 0) watch_ = std::thread([this] { Watch(); });
}

void IoLanes::Help() {
  tasks::NameThisThread("http-help");
  t_io_thread = true;
  for (;;) {
    IoLane* lane = nullptr;
    {
      std::unique_lock lock(mu_);
      asked_cv_.wait(lock, [&] { return stopping_ || !asked_.empty(); });
      if (stopping_) return;
      lane = asked_.back();
      asked_.pop_back();
    }
    // A short wait at a time, so that a helper whose wake-up the lane's thread ran leaves soon.
    for (;;) {
      int leaving = IoLane::kLeaving;
      if (lane->ioc.stopped()) {
        lane->help.store(IoLane::kNoHelper);
        break;
      }
      if (lane->help.compare_exchange_strong(leaving, IoLane::kNoHelper)) break;
      lane->ioc.run_one_for(std::chrono::milliseconds(2));
    }
    free_helpers_.fetch_add(1);
  }
}

// A chain that has kept its lane's helper since the last look, without calling it in, waits on
// something it did not announce or runs long: the helper serves the lane from now on.
void IoLanes::Watch() {
  tasks::NameThisThread("http-watch");
  std::vector<std::uint64_t> seen(lanes_.size(), 0);
  std::unique_lock lock(mu_);
  for (bool idle = false;;) {
    if (idle) {
      // Said before the lanes are looked at again: a chain that kept a helper meanwhile either
      // shows here or sees the flag and wakes the watch.
      watch_idle_.store(true);
      bool keeps = false;
      for (const auto& lane : lanes_) keeps = keeps || lane->help.load() == IoLane::kKept;
      if (keeps) watch_idle_.store(false);
      else watch_cv_.wait(lock, [&] { return stopping_.load() || !watch_idle_.load(); });
    }
    if (watch_cv_.wait_for(lock, watch_tick_, [&] { return stopping_.load(); })) return;
    lock.unlock();
    idle = true;
    for (std::size_t i = 0; i < lanes_.size(); ++i) {
      IoLane& lane = *lanes_[i];
      const bool keeps = lane.help.load() == IoLane::kKept;
      const std::uint64_t kept = lane.kept.load();  // after the state: a later keeping shows here
      if (keeps && kept == seen[i]) CallHelper(lane);
      if (keeps || kept != seen[i]) idle = false;
      seen[i] = kept;
    }
    lock.lock();
  }
}

KeptHelperScope::KeptHelperScope(IoLanes& lanes, IoLane& lane) : lanes_(lanes), lane_(lane), hook_(&Call, this) {}

void KeptHelperScope::Call(void* self) {
  auto* scope = static_cast<KeptHelperScope*>(self);
  scope->lanes_.CallHelper(scope->lane_);
}

void IoLanes::Stop() {
  // Held until the helpers are joined: a second Stop (the engine's run and its stop both end the
  // lanes) returns only once no helper runs a handler any more, as the first does.
  std::lock_guard stopping(stop_mu_);
  std::vector<std::thread> helpers;
  std::thread watch;
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
    helpers.swap(helpers_);
    watch.swap(watch_);
  }
  asked_cv_.notify_all();
  watch_cv_.notify_all();
  for (auto& lane : lanes_) lane->ioc.stop();
  for (auto& t : helpers) t.join();
  if (watch.joinable()) watch.join();
}

}  // namespace plindor::http
