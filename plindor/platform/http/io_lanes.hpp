// The engine's I/O lanes: an I/O context each, run by a thread of its own, and the connections
// that live on it. A cheap chain runs on its connection's lane thread, so a request costs no
// hand-over to another thread: while the lane's other connections are all in chains (or it has
// none), nothing waits behind the chain; otherwise a helper thread is kept for the lane, and it
// runs the lane's context from when the chain is about to wait (tasks::BeforeBlocking: a database
// place, a peer) or has run past the watch's tick, until the chain ends. Most chains end within
// microseconds, sooner than a helper would wake. Asio hands
// its reactor to a second thread whenever one takes an event and another waits in the same
// context; with a context per lane and helpers that join only on demand, that wake-up happens
// only when the lane has something else to serve.
#pragma once

#include "plindor/platform/tasks/blocking.hpp"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace plindor::http {

inline thread_local bool t_io_thread = false;  // this thread runs an I/O context

struct IoLane {
  explicit IoLane(bool holds_acceptor) : connections(holds_acceptor ? 1 : 0) {}

  // Before the context: the connections its handlers hold give their places back as it goes.
  std::atomic<int> connections;     // the acceptor counts as one: its lane never leaves it unread
  std::atomic<int> chains{0};       // chains of its connections running on threads of the lane
  // A helper's state on the lane: none; kept for the running chain, not woken; asked for or
  // serving; or told to leave (a chain that starts before it has left keeps it).
  enum Help : int { kNoHelper, kKept, kHelping, kLeaving };
  std::atomic<int> help{kNoHelper};
  std::atomic<std::uint64_t> kept{0};  // helpers kept so far: the watch tells a chain that keeps one long

  // A hint of two: a helper may run the context beside the lane's thread.
  boost::asio::io_context ioc{2};
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work{ioc.get_executor()};
};

// A connection's place on its lane, given back when the connection ends.
class LaneLease {
 public:
  LaneLease() = default;
  explicit LaneLease(IoLane* lane) : lane_(lane) {}
  LaneLease(LaneLease&& o) noexcept : lane_(std::exchange(o.lane_, nullptr)) {}
  LaneLease& operator=(LaneLease&& o) noexcept {
    if (this != &o) {
      Release();
      lane_ = std::exchange(o.lane_, nullptr);
    }
    return *this;
  }
  ~LaneLease() { Release(); }
  IoLane* lane() const { return lane_; }

 private:
  void Release() {
    if (lane_) lane_->connections.fetch_sub(1);
  }
  IoLane* lane_ = nullptr;
};

// Runs the lane's context until it stops. A thread that ran out of work keeps looking for a
// moment (`idle_spin`) before it sleeps while work keeps coming: under load the next request
// comes within microseconds, and waking a sleeping thread costs far more. While it looks it
// yields, so that a runnable process (a database, a client on this machine) goes first. A
// thread whose last sleep outlasted that moment sleeps at once: at an operator's pace the
// looking would cost more than the wake-ups it spares.
void RunLane(IoLane& lane, std::chrono::microseconds idle_spin);

// Moves an accepted connection onto the lane's context, behind a strand of its own. The socket
// comes back not open when the connection could not move (it is closed then).
boost::asio::ip::tcp::socket Adopt(boost::asio::ip::tcp::socket accepted, IoLane& lane);

// How often the watch looks for a chain that has kept a helper without calling it in: one that
// waits without saying so (a file, a lock) holds its lane's other connections up to two ticks.
inline constexpr std::chrono::milliseconds kHelperWatchTick{10};

class IoLanes {
 public:
  // `lanes` contexts (the first holds the acceptor) and one helper fewer.
  explicit IoLanes(unsigned lanes, std::chrono::milliseconds watch_tick = kHelperWatchTick);
  ~IoLanes();
  IoLanes(const IoLanes&) = delete;
  IoLanes& operator=(const IoLanes&) = delete;

  std::size_t size() const { return lanes_.size(); }
  IoLane& operator[](std::size_t i) { return *lanes_[i]; }
  IoLane& first() { return *lanes_.front(); }

  // The lane for a new connection: of those running no chain, the one with the fewest
  // connections; the acceptor's when every lane runs one (its chains always have a helper).
  LaneLease Place();

  // Before a chain runs on a thread of `lane`: true when no connection of the lane would wait
  // behind it, since every other one is in a chain too, or a helper was free and is kept to serve
  // the lane when the chain waits (`helper` says so); false when it must go to the workers.
  bool EnterChain(IoLane& lane, bool& helper);
  void LeaveChain(IoLane& lane, bool helper);
  // The helper kept for the lane's chain starts serving the lane (once; no-op without one).
  void CallHelper(IoLane& lane);

  // The helpers' threads and the watch; Stop ends them and every lane's context, and returns
  // once they have ended, whichever thread called it first.
  void StartHelpers();
  void Stop();
  // The watch sleeps until a chain keeps a helper.
  bool WatchIdle() const { return watch_idle_.load(); }

 private:
  void Help();
  void Watch();
  void WakeWatch();
  bool TakeFreeHelper();

  std::vector<std::unique_ptr<IoLane>> lanes_;
  const std::chrono::milliseconds watch_tick_;
  std::mutex mu_;
  std::mutex stop_mu_;  // held by Stop, around mu_
  std::condition_variable asked_cv_;
  std::condition_variable watch_cv_;
  std::vector<IoLane*> asked_;
  std::atomic<unsigned> free_helpers_;
  std::atomic<bool> stopping_{false};
  std::atomic<bool> watch_idle_{false};  // the watch waits for a chain to keep a helper
  std::vector<std::thread> helpers_;
  std::thread watch_;
};

// While a chain runs on a lane with a kept helper: a wait the chain announces calls the helper in.
class KeptHelperScope {
 public:
  KeptHelperScope(IoLanes& lanes, IoLane& lane);
  KeptHelperScope(const KeptHelperScope&) = delete;
  KeptHelperScope& operator=(const KeptHelperScope&) = delete;

 private:
  static void Call(void* self);
  IoLanes& lanes_;
  IoLane& lane_;
  tasks::BlockingHookScope hook_;
};

}  // namespace plindor::http
