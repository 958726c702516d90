// How many request chains may be in calls to one peer (a database pool, a Redis server, etcd, the
// object store, NATS, an HTTP host) at once, and how many more may wait for a place. A busy peer
// is waited for: a chain past its kind's places waits while calls of its kind end, up to its
// deadline; as many may wait as the engine runs chains of the kind (tasks::ChainsNow), so no
// chain the engine let run meets a full set of waiters. Each kind keeps its own progress: it is
// stalled when, while chains of it wait, no call of it ended for the stall time (taking a place is
// no progress); its waiters then, and every later chain of it that finds no place, are answered
// busy at once until a call of it ends. Work outside a request is not counted: its own threads
// bound it. Safe to share between threads.
#pragma once

#include "plindor/platform/error.hpp"
#include "plindor/platform/tasks/admission.hpp"
#include "plindor/platform/tasks/wait_class.hpp"

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace plindor::tasks {

// Of the engine's 24 heavy workers one peer holds at most this many in calls, so a stall of one
// leaves workers for the others.
inline constexpr int kHeavyChainsPerPeer = 16;
// Cheap chains run on the I/O lanes, whose helpers stand in for only so many.
inline constexpr int kCheapChainsPerPeer = 4;

// How long a peer may end no call while chains wait for it before it counts as stalled, unless
// its bound says otherwise (ADMIN_STALL_TIMEOUT at start-up). Safe from any thread.
inline constexpr std::chrono::milliseconds kDefaultStallTime{6000};
void SetStallTime(std::chrono::milliseconds stall);
std::chrono::milliseconds StallTime();

// A busy answer: its code, and its text naming the peer ("数据库", "etcd", "Redis", "对象存储",
// "NATS", "Elasticsearch", an HTTP host): the waiters' bound reached, the peer stalled, or a wait
// for a place that reached the chain's deadline.
inline constexpr int kPeerBusyCode = -1;
inline bool IsPeerBusy(const Error& e) { return e.code == kPeerBusyCode; }
std::string PeerBusyText(std::string_view peer, int bound);
std::string PeerStallText(std::string_view peer, std::chrono::milliseconds stall);
std::string PeerWaitText(std::string_view peer, std::chrono::milliseconds waited);

struct PeerLimits {
  // Chains of each kind in calls at once.
  int cheap = kCheapChainsPerPeer;
  int heavy = kHeavyChainsPerPeer;
  // Chains of each kind waiting for a place at once; unset (-1): as many as may run (WaitingBound).
  int cheap_waiting = -1;
  int heavy_waiting = -1;
  // The stall time; unset: StallTime().
  std::optional<std::chrono::milliseconds> stall = std::nullopt;
};

class PeerBound {
 public:
  using Clock = std::chrono::steady_clock;

  explicit PeerBound(std::string peer, PeerLimits limits = {});
  PeerBound(const PeerBound&) = delete;
  PeerBound& operator=(const PeerBound&) = delete;

  // Held while the chain calls the peer; gives the place back when it goes.
  class Place {
   public:
    Place() = default;
    Place(Place&& other) noexcept
        : bound_(std::exchange(other.bound_, nullptr)), kind_(other.kind_), keep_(std::move(other.keep_)) {}
    Place& operator=(Place&& other) noexcept;
    ~Place();

   private:
    friend class PeerBound;
    friend class PeerBounds;
    Place(PeerBound* bound, WaitClass kind) : bound_(bound), kind_(kind) {}
    PeerBound* bound_ = nullptr;
    WaitClass kind_ = WaitClass::kBackground;
    std::shared_ptr<PeerBound> keep_;  // a bound of PeerBounds lives as long as its places
  };

  // A place for the calling thread's chain. With its kind's places taken it waits for one until
  // `deadline` (unset: the stall time from now); the busy error (kPeerBusyCode) comes at once when
  // as many of its kind wait already or the kind is stalled, and to a waiter once no call of its
  // kind has ended for the stall time. Background work always gets one at once.
  Result<Place> Enter(std::optional<Clock::time_point> deadline = std::nullopt);

  const std::string& peer() const { return peer_; }
  const PeerLimits& limits() const { return limits_; }
  // Chains waiting for a place now.
  int waiting() const;

 private:
  struct Kind {
    std::atomic<int> held{0};
    std::atomic<int> waiting{0};
    std::atomic<Clock::rep> ended{0};  // when a call of this kind last ended
    // The last end a waiter saw before it found the kind stalled: stalled while no call ended since.
    std::atomic<Clock::rep> stalled_after{std::numeric_limits<Clock::rep>::min()};
    Clock::time_point waits_since{};  // under mutex_: when the chains waiting now began to
    std::condition_variable turn;  // a place of this kind given back
  };
  static bool TryTake(Kind& k, int places);
  void Leave(WaitClass kind);
  std::chrono::milliseconds Stall() const;

  const std::string peer_;
  const PeerLimits limits_;
  std::array<Kind, 3> kinds_{};  // by WaitClass
  std::mutex mutex_;             // the waits only
};

// Hosts with their own bound at once; past it, while each has calls in flight, a call to a
// further host is answered busy.
inline constexpr std::size_t kMostPeerHosts = 64;

// The bounds of peers known by a key (a host: scheme, name and port), made at a key's first call:
// for clients made per call, whose calls to one host must still share one bound. At most `most`
// keys are kept; a key whose places are all free and that nobody waits on gives way to a new one.
// Safe to share between threads; its lock is held only to find or make a key's bound, never for
// a wait.
class PeerBounds {
 public:
  explicit PeerBounds(PeerLimits limits = {}, std::size_t most = kMostPeerHosts);
  PeerBounds(const PeerBounds&) = delete;
  PeerBounds& operator=(const PeerBounds&) = delete;

  // A place in the bound of `key`, which the busy answer names `peer` (the key when empty). With
  // `most` keys all in use, the busy answer names "外部服务" and the number of hosts.
  Result<PeerBound::Place> Enter(std::string_view key, std::string_view peer = {});
  std::size_t size() const;

 private:
  const PeerLimits limits_;
  const std::size_t most_;
  mutable std::mutex mutex_;
  std::map<std::string, std::shared_ptr<PeerBound>, std::less<>> bounds_;
};

// The process's bounds of the HTTP hosts and Docker engines it calls.
PeerBounds& HostBounds();

}  // namespace plindor::tasks
