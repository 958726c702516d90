// The engine's state shared by its sources: the route table, the budgets, the threads and the
// turns of heavy requests, and the bits of request reading more than one source uses. Internal
// to the engine; the members are safe to share as engine.hpp says of serving.
#pragma once

#include "plindor/platform/http/body_budget.hpp"
#include "plindor/platform/http/connection_counts.hpp"
#include "plindor/platform/http/engine.hpp"
#include "plindor/platform/http/fair_queue.hpp"
#include "plindor/platform/http/io_lanes.hpp"
#include "plindor/platform/http/memory_return.hpp"
#include "plindor/platform/http/websocket_set.hpp"
#include "plindor/platform/http/worker_pool.hpp"
#include "plindor/platform/descriptors.hpp"
#include "plindor/platform/log/log.hpp"
#include "plindor/platform/processors.hpp"
#include "plindor/platform/tasks/stop_scope.hpp"
#include "plindor/platform/tasks/wait_class.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace plindor::http {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = beast::http;
using tcp = asio::ip::tcp;

// Splits the request target into the decoded path and the raw query. False when it is not a
// usable target (no leading "/", a bad escape).
bool SplitTarget(std::string_view target, Request& r);

struct Engine::Impl {
  EngineOptions options;
  const unsigned io_threads;
  Router router;
  std::vector<Handler> engine_middleware;
  std::vector<Handler> no_route;
  // Before the I/O context: the leases and contexts its pending handlers hold go with it.
  MemoryReturn memory;
  ConnectionCounts connections;
  WebSocketSet websockets;  // taken over and not ended; ended when serving stops
  BodyBudget bodies;
  BodyBudget answers;  // of answers the socket has not taken yet
  IoLanes lanes;  // the first holds the acceptor
  std::optional<tcp::acceptor> acceptor;
  std::optional<asio::steady_timer> accept_retry;
  // Cheap chains running at once, at most `slots` (tasks::ChainsOf: one fewer than the lanes, at
  // least 4); past them a
  // cheap request waits here, holding no thread, and starts on a worker as one ends, so that a
  // busy peer is waited for by only so many threads. Before the pool: its last tasks end turns.
  struct CheapTurns {
    std::mutex mu;
    std::size_t slots = 1;
    std::size_t running = 0;                  // under mu
    std::deque<std::function<void()>> waiting;  // under mu
  } cheap_turns;
  std::optional<WorkerPool> pool;  // made when serving starts
  // A turn for a cheap chain: true when it may start now, else `task` waits for one.
  bool TakeCheapTurn(std::function<void()>& task) {
    std::lock_guard lock(cheap_turns.mu);
    if (cheap_turns.running < cheap_turns.slots) {
      ++cheap_turns.running;
      return true;
    }
    cheap_turns.waiting.push_back(std::move(task));
    return false;
  }
  // The first waiting cheap chain, its turn handed on; empty (and the turn given back) when none.
  std::function<void()> NextCheap() {
    std::lock_guard lock(cheap_turns.mu);
    if (cheap_turns.waiting.empty()) {
      --cheap_turns.running;
      return {};
    }
    std::function<void()> next = std::move(cheap_turns.waiting.front());
    cheap_turns.waiting.pop_front();
    return next;
  }
  // On a worker whose cheap chain has ended: the waiting ones run here in turn, without a hand-off.
  void RunCheapTurns() {
    for (std::function<void()> next = NextCheap(); next; next = NextCheap()) next();
  }
  // On an I/O thread whose cheap chain has ended: the turn goes to the first waiting, on a worker.
  void CheapDone() {
    if (std::function<void()> next = NextCheap())
      pool->Post([this, next = std::move(next)] {
        next();
        RunCheapTurns();
      });
  }
  FairQueue heavy;
  std::optional<tasks::ChainThreadsScope> chain_threads;  // counted while serving
  std::uint64_t largest_body_limit;  // of the engine and every route
  std::vector<std::thread> threads;
  std::mutex state;
  bool background = false;
  bool stopped = false;

  // One main-log line a second names the forwarded addresses whose handshakes were refused.
  void CountRefusedForwarded(const std::string& key);

  explicit Impl(EngineOptions o)
      : options(o),
        io_threads(IoThreadsFor(o)),
        bodies(o.bodies_in_flight),
        answers(o.answers_in_flight, o.answers_in_flight / 4),
        lanes(io_threads),
        heavy({.slots = o.workers,
               .per_client = o.client_heavy,
               .queue_per_client = o.client_queue,
               .light_slots = o.light_workers}),
        largest_body_limit(o.body_limit) {
    RebuildNoRoute();
  }

  // Half as many again as processors: a cheap chain waits for the database on its lane's
  // thread, and the processors it leaves keep serving the other lanes.
  static unsigned IoThreadsFor(const EngineOptions& o) { return ChainThreadsOf(o, UsableProcessors()).lanes; }
  unsigned IoThreads() const { return io_threads; }

  // The most body bytes the request's route reads.
  std::uint64_t BodyLimitFor(std::string_view method, std::string_view target) const {
    Request r;
    std::uint64_t own = SplitTarget(target, r) ? router.BodyLimit(method, r.path) : 0;
    return own ? own : options.body_limit;
  }

  void RebuildNoRoute() {
    no_route = engine_middleware;
    no_route.push_back(NotFound);
  }

  void Serve(Context& c, const Router::Match& m) const {
    if (m.kind == Router::Match::Kind::None) return c.Run(&no_route, {});
    c.Run(m.chain, m.full_path);
  }

  // Whose turn the heavy request waits for.
  ClientKey KeyOf(const Context& c) const {
    if (options.client_key) {
      try {
        ClientKey k = options.client_key(c);
        if (!k.id.empty()) return k;
      } catch (const std::exception& e) {
        log::Error("http: the client key of {} {} failed: {}", c.Method(), c.Path(), e.what());
      }
    }
    return {c.ClientIP(), false};
  }

  // Runs the chain; an escaped exception is logged and answered 500 so the connection survives.
  void ServeSafely(Context& c, const Router::Match& m) const {
    tasks::StopScope scope(c.StopToken());
    // A cheap chain holds a thread every connection needs: a stalled database answers it busy.
    const bool cheap = m.lane == Lane::kCheap || m.lane == Lane::kFree;
    tasks::WaitClassScope waits(cheap ? tasks::WaitClass::kCheap : tasks::WaitClass::kHeavy);
    try {
      Serve(c, m);
    } catch (const std::exception& e) {
      log::Error("http: handler of {} {} failed: {}", c.Method(), c.Path(), e.what());
      c.Data(500, "text/plain; charset=utf-8", "Internal Server Error");
    } catch (...) {
      log::Error("http: handler of {} {} failed", c.Method(), c.Path());
      c.Data(500, "text/plain; charset=utf-8", "Internal Server Error");
    }
  }

  // The work a chain left for after its answer; a fault there is logged, the connection goes on.
  static void Finish(Context& c) {
    try {
      c.RunAfterAnswer();
    } catch (const std::exception& e) {
      log::Error("http: after the answer of {} {}: {}", c.Method(), c.Path(), e.what());
    } catch (...) {
      log::Error("http: after the answer of {} {} failed", c.Method(), c.Path());
    }
  }

  void Accept();
  // Counts the accepted connection against its address and the room of descriptors; one past
  // them is closed at once.
  void Admit(tcp::socket accepted);
  // Gives an accepted connection its lane and starts reading it there.
  void Place(tcp::socket accepted, ConnectionCounts::Lease counted);
  void RunIo(IoLane& lane);

  // Runs the lane's I/O context until it stops. A handler that throws is logged and the thread goes on:
  // nothing a connection does ends the process.
  void RunLoop(IoLane& lane);
  // What one client address may hold of the bodies in flight while others wait: a quarter of
  // the budget, yet never less than the largest body a route takes, which any one client may
  // send. The default budget is 64 times the default body limit. Small bodies keep their own
  // room beside it, whatever the shares hold.
  std::uint64_t ShareOfOneClient() const {
    if (options.body_share) return options.body_share;
    return std::max(options.bodies_in_flight / 4, largest_body_limit);
  }

  // Heavy chains hold at most `workers` and `light_workers` of the threads (the fair queue starts
  // no more), so the cheap ones always find one of the rest. A websocket's open handler runs there too, and does
  // not block (WebSocketHandler).
  void StartPool() {
    bodies.SetShare(ShareOfOneClient());
    connections.SetLimits(ConnectionCounts::For(options.descriptors ? options.descriptors : DescriptorLimit(),
                                                options.connections_per_address));
    pool.emplace(std::max(1u, options.workers) + options.light_workers + std::max(1u, options.cheap_workers));
    tasks::ChainThreads counted = ChainThreadsOf(options, UsableProcessors());
    counted.lanes = io_threads;
    chain_threads.emplace(counted);
    cheap_turns.slots = static_cast<std::size_t>(tasks::ChainsOf(counted).cheap);
  }

  // The lanes' threads (all but the one of `Run`'s caller) and the helpers.
  void StartThreads(bool with_first) {
    lanes.StartHelpers();
    for (std::size_t i = with_first ? 0 : 1; i < lanes.size(); ++i)
      threads.emplace_back([this, &lane = lanes[i]] { RunIo(lane); });
  }

  // Only once no thread runs the I/O contexts any more: whoever holds a websocket hears of its end.
  void EndServing() {
    beast::error_code ec;
    if (acceptor) acceptor->close(ec);
    websockets.EndAll();
  }
};

// glibc keeps what a large body or a large answer, and the documents made of them, freed in its
// thread's arena for reuse, so that a few of them at once would leave the process holding their
// peak: past this size it goes back to the system, soon and off the request's thread.
inline constexpr std::uint64_t kReturnMemoryAfter = 256 * 1024;

// Deletes a request's context, then gives its body's share of the budget back.
struct HeldBody {
  BodyBudget::Lease lease;
  MemoryReturn* memory;
  void operator()(Context* c) {
    delete c;
    bool large = lease.bytes() >= kReturnMemoryAfter;
    lease.Release();
    if (large) memory->Ask();
  }
};

}  // namespace plindor::http
