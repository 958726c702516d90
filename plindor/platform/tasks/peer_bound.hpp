// How many request chains may be in calls to one peer (a database pool, a Redis server, etcd, the
// object store, NATS, an HTTP host) at once. A chain past its kind's bound is answered busy at
// once rather than waiting, so a stalled peer holds at most that many of the engine's workers and
// the rest keep serving routes that need nothing of it. Work outside a request is not counted: its
// own threads bound it. Safe to share between threads.
#pragma once

#include "plindor/platform/error.hpp"
#include "plindor/platform/tasks/wait_class.hpp"

#include <array>
#include <atomic>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

namespace plindor::tasks {

// Of the engine's 24 heavy workers one peer holds at most this many, so a stall of one leaves
// workers for the others.
inline constexpr int kHeavyChainsPerPeer = 16;
// Cheap chains run on the I/O lanes, whose helpers stand in for only so many.
inline constexpr int kCheapChainsPerPeer = 4;

// A busy answer: its code, and its text naming the peer ("数据库", "etcd", "Redis", "对象存储",
// "NATS", "Elasticsearch", an HTTP host).
inline constexpr int kPeerBusyCode = -1;
inline bool IsPeerBusy(const Error& e) { return e.code == kPeerBusyCode; }
std::string PeerBusyText(std::string_view peer, int bound);

struct PeerLimits {
  int cheap = kCheapChainsPerPeer;
  int heavy = kHeavyChainsPerPeer;
};

class PeerBound {
 public:
  explicit PeerBound(std::string peer, PeerLimits limits = {});
  PeerBound(const PeerBound&) = delete;
  PeerBound& operator=(const PeerBound&) = delete;

  // Held while the chain calls the peer; gives the place back when it goes.
  class Place {
   public:
    Place() = default;
    Place(Place&& other) noexcept : count_(std::exchange(other.count_, nullptr)) {}
    Place& operator=(Place&& other) noexcept;
    ~Place();

   private:
    friend class PeerBound;
    explicit Place(std::atomic<int>* count) : count_(count) {}
    std::atomic<int>* count_ = nullptr;
  };

  // A place for the calling thread's chain, or at once the busy error (kPeerBusyCode) when its
  // kind holds its bound. Background work always gets one.
  Result<Place> Enter();

  const std::string& peer() const { return peer_; }
  const PeerLimits& limits() const { return limits_; }
  // No chain holds a place.
  bool Idle() const;

 private:
  const std::string peer_;
  const PeerLimits limits_;
  std::array<std::atomic<int>, 3> held_{};  // by WaitClass
};

// Hosts with their own bound at once; past it, while each has calls in flight, a call to a
// further host is answered busy.
inline constexpr std::size_t kMostPeerHosts = 64;

// The bounds of peers known by a key (a host: scheme, name and port), made at a key's first call:
// for clients made per call, whose calls to one host must still share one bound. At most `most`
// keys are kept; a key whose places are all free gives way to a new one. Safe to share between
// threads; its lock is held only to find or make a key's bound and take a place.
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
  std::map<std::string, std::unique_ptr<PeerBound>, std::less<>> bounds_;
};

// The process's bounds of the HTTP hosts and Docker engines it calls.
PeerBounds& HostBounds();

}  // namespace plindor::tasks
