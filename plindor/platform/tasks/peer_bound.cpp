/*
 * Limits the calls in progress to a peer, by wait class. Enter takes a place without the lock when
 * nobody waits; otherwise it sleeps under mutex_ until a Place is destroyed and Leave wakes a
 * waiter, or until the stall time or deadline ends the wait. PeerBounds finds or makes the bound
 * of a key and lets the Place share ownership of it.
 */
#include "plindor/platform/tasks/peer_bound.hpp"

#include "plindor/platform/tasks/blocking.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

namespace plindor::tasks {

namespace {

std::atomic<std::chrono::milliseconds::rep> g_stall_ms{kDefaultStallTime.count()};

// "5", or "0.2" for a part of a second.
std::string SecondsText(std::chrono::milliseconds d) {
  // 6000 ms gives "6", 1500 ms gives "1.5".
  if (d.count() % 1000 == 0) return fmt::format("{}", d.count() / 1000);
  return fmt::format("{:g}", static_cast<double>(d.count()) / 1000.0);
}

}  // namespace

void SetStallTime(std::chrono::milliseconds stall) {
  g_stall_ms.store(std::max<std::chrono::milliseconds::rep>(stall.count(), 0), std::memory_order_relaxed);
}

std::chrono::milliseconds StallTime() { return std::chrono::milliseconds(g_stall_ms.load(std::memory_order_relaxed)); }

std::string PeerBusyText(std::string_view peer, int bound) {
  return fmt::format("服务器繁忙：等待{}的请求已达上限{}个，请稍后重试", peer, bound);
}

std::string PeerStallText(std::string_view peer, std::chrono::milliseconds stall) {
  return fmt::format("服务器繁忙：{}已{}秒没有应答，请稍后重试", peer, SecondsText(stall));
}

std::string PeerWaitText(std::string_view peer, std::chrono::milliseconds waited) {
  return fmt::format("服务器繁忙：等待{}已超过{}秒，请稍后重试", peer, SecondsText(waited));
}

PeerBound::PeerBound(std::string peer, PeerLimits limits) : peer_(std::move(peer)), limits_(limits) {
  // Starts above the minimum in stalled_after, so Enter does not take a fresh kind for a stalled
  // one.
  for (Kind& k : kinds_) k.ended.store(Clock::now().time_since_epoch().count());
}

PeerBound::Place& PeerBound::Place::operator=(Place&& other) noexcept {
  if (this != &other) {
    if (bound_) bound_->Leave(kind_);
    bound_ = std::exchange(other.bound_, nullptr);
    kind_ = other.kind_;
    // Replaced last: the old keep_ may be the final reference to the bound that Leave has just
    // used.
    keep_ = std::move(other.keep_);
  }
  return *this;
}

PeerBound::Place::~Place() {
  if (bound_) bound_->Leave(kind_);
}

std::chrono::milliseconds PeerBound::Stall() const { return limits_.stall ? *limits_.stall : StallTime(); }

bool PeerBound::TryTake(Kind& k, int places) {
  // A failed exchange reloads held, so the limit is tested again before the next try and held is
  // never raised past places here.
  for (int held = k.held.load(); held < places;)
    if (k.held.compare_exchange_weak(held, held + 1)) return true;
  return false;
}

void PeerBound::Leave(WaitClass kind) {
  Kind& k = kinds_[static_cast<std::size_t>(kind)];
  // Stored before the place is freed, so a chain that sees the free place sees the progress too.
  k.ended.store(Clock::now().time_since_epoch().count());
  k.held.fetch_sub(1);
  // A waiter counts itself before it looks for a place, under the lock it sleeps with: either it
  // finds this place or this wakes it.
  if (k.waiting.load() > 0) {
    std::lock_guard lock(mutex_);
    k.turn.notify_one();
  }
}

Result<PeerBound::Place> PeerBound::Enter(std::optional<Clock::time_point> deadline) {
  BeforeBlocking();  // the call follows, a wait for a place, or the busy answer
  const WaitClass kind = CurrentWaitClass();
  Kind& k = kinds_[static_cast<std::size_t>(kind)];
  if (kind == WaitClass::kBackground) {
    // Counted without a limit, to balance the subtraction in Leave.
    k.held.fetch_add(1, std::memory_order_relaxed);
    return Place(this, kind);
  }
  const int places = kind == WaitClass::kCheap ? limits_.cheap : limits_.heavy;
  // Those already waiting go first.
  if (k.waiting.load() == 0 && TryTake(k, places)) return Place(this, kind);

  const std::chrono::milliseconds stall = Stall();
  const Clock::time_point came = Clock::now();
  const Clock::time_point give_up = deadline ? *deadline : came + stall;
  auto ended = [&k] { return Clock::time_point(Clock::duration(k.ended.load())); };
  std::unique_lock lock(mutex_);
  if (TryTake(k, places)) return Place(this, kind);  // given back while this one came to wait
  // Equal while no call has ended since a waiter recorded the stall; the next Leave stores a later
  // end and lets chains wait again.
  if (k.ended.load() <= k.stalled_after.load()) return Fail(PeerStallText(peer_, stall), kPeerBusyCode);
  const int bound = WaitingBound(kind, places, kind == WaitClass::kCheap ? limits_.cheap_waiting : limits_.heavy_waiting);
  if (k.waiting.load() >= bound) return Fail(PeerBusyText(peer_, bound), kPeerBusyCode);
  // The first waiter starts the stall clock, so quiet time before it does not count. Later ones
  // share that start: with a stall time of 6 s, a chain that joins 5 s after the first may be
  // answered stalled 1 s later.
  if (k.waiting.fetch_add(1) == 0) k.waits_since = came;
  // Declared after lock and so destroyed before it: the count drops and the next waiter is
  // notified with mutex_ still held, on whichever return is taken.
  struct Leaving {
    Kind& k;
    bool took = false;
    int places;
    ~Leaving() {
      k.waiting.fetch_sub(1);
      // A turn this one was woken for and did not take goes to the next.
      if (!took && k.held.load() < places) k.turn.notify_one();
    }
  } leaving{k, false, places};
  for (;;) {
    // Tried before the time checks on each pass, so a place freed just as time runs out is still
    // used. Spurious wake-ups merely go round again.
    if (TryTake(k, places)) {
      leaving.took = true;
      return Place(this, kind);
    }
    const Clock::time_point now = Clock::now();
    const Clock::time_point moved = std::max(ended(), k.waits_since);
    if (now - moved >= stall) {
      k.stalled_after.store(k.ended.load());
      return Fail(PeerStallText(peer_, stall), kPeerBusyCode);
    }
    if (now >= give_up)
      return Fail(PeerWaitText(peer_, std::chrono::ceil<std::chrono::milliseconds>(now - came)), kPeerBusyCode);
    // Wakes for whichever limit comes first. With a stall time of 6 s, no deadline and one call
    // ended at 2 s whose place another chain took, the stall would fall at 8 s but give_up at 6 s,
    // so the answer is PeerWaitText.
    k.turn.wait_until(lock, std::min(give_up, moved + stall));
  }
}

int PeerBound::waiting() const {
  int n = 0;
  for (const Kind& k : kinds_) n += k.waiting.load(std::memory_order_acquire);
  return n;
}

PeerBounds::PeerBounds(PeerLimits limits, std::size_t most) : limits_(limits), most_(most) {}

Result<PeerBound::Place> PeerBounds::Enter(std::string_view key, std::string_view peer) {
  std::shared_ptr<PeerBound> bound;
  {
    std::lock_guard lock(mutex_);
    auto it = bounds_.find(key);
    if (it == bounds_.end()) {
      if (bounds_.size() >= most_) {
        // Every place and every chain on its way to one holds a reference: a bound only the map
        // holds has nothing to give back.
        std::erase_if(bounds_, [](const auto& entry) { return entry.second.use_count() == 1; });
        if (bounds_.size() >= most_) return Fail(PeerBusyText("外部服务", static_cast<int>(most_)), kPeerBusyCode);
      }
      // The peer name given at this call stays with the key while its bound is kept; later calls'
      // names are not used.
      it = bounds_.emplace(std::string(key), std::make_shared<PeerBound>(std::string(peer.empty() ? key : peer), limits_))
               .first;
    }
    // Copied under the lock, which lifts use_count above 1 and keeps another chain's clean-up from
    // dropping the bound during the wait.
    bound = it->second;
  }
  auto place = bound->Enter();  // a wait, outside the lock
  if (place) place->keep_ = std::move(bound);
  return place;
}

std::size_t PeerBounds::size() const {
  std::lock_guard lock(mutex_);
  return bounds_.size();
}

PeerBounds& HostBounds() {
  static PeerBounds bounds;
  return bounds;
}

}  // namespace plindor::tasks
