// The HTTP engine: engine middleware, route groups, folder mounts and the route table, served
// over TCP with keep-alive. Asio threads accept and parse, each connection on one I/O lane
// (io_lanes.hpp). A cheap route's chain runs on the lane thread that parsed its request when no
// connection of the lane would wait behind it (a helper serves them meanwhile), else on workers
// that heavy chains never take; a heavy chain waits its client's turn (see FairQueue) for a worker, so
// handlers that block on databases never stop the reading and parsing nor the cheap requests. A
// ranked chain (logins) waits in its owner's queue and runs on that queue's threads.
// Register everything first, then Listen and Run (or Start); the table does not change while
// serving. Serving is thread-safe.
#pragma once

#include "plindor/platform/error.hpp"
#include "plindor/platform/http/context.hpp"
#include "plindor/platform/http/router.hpp"
#include "plindor/platform/http/static_files.hpp"
#include "plindor/platform/tasks/admission.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace plindor::http {

// A request the engine answers itself, before any handler runs, and the connection it ends.
enum class RefusalKind {
  kMalformed,          // 400: no request that can be read as sent
  kUnknownCoding,      // 501: a transfer coding the server does not decode
  kHeaderTooLarge,     // 431: limit is the header limit
  kBodyTooLarge,       // 413: limit is the route's body limit
  kBodiesInFlight,     // 503: limit is the budget of all bodies in flight
  kClientShare,        // 503: limit is what one client address may hold of that budget
  kBodyStalled,        // 408: limit is the idle time in milliseconds; the connection is closed unanswered
  kClientBusy,         // 503: limit is how many heavy requests one client may have waiting; the connection lives
  // 503: a websocket handshake through a trusted proxy whose forwarded client holds as many open
  // connections as one address may; limit is that bound
  kClientConnections,
};
int RefusalStatus(RefusalKind kind);
std::string_view RefusalReason(RefusalKind kind);  // for a log line

struct Refusal {
  RefusalKind kind;
  int status = 0;
  std::uint64_t limit = 0;
  // What was read of the request: method, target, path, query, headers (empty when none could be
  // read) and the client address; never the body.
  const Request& request;
  std::optional<std::uint64_t> body_length;  // as declared by Content-Length
  std::chrono::nanoseconds elapsed{0};       // since the request's header was read
};
// The body and content type of the refusal's answer, in place of the plain status text.
struct RefusalAnswer {
  std::string content_type;
  std::string body;
};
// Hears every refusal on the I/O thread that makes it, before its answer goes out: it must not
// block. Called from any I/O thread at once.
using RefusalHandler = std::function<std::optional<RefusalAnswer>(const Refusal&)>;

// Whose turn a heavy request waits for: a signed-in client's id, or the client address. Only
// what the back end has verified may name a signed-in client, or one client could forge many.
struct ClientKey {
  std::string id;
  bool signed_in = false;  // signed-in clients' requests start before anonymous ones
};
// Called on the I/O thread for each heavy request once it is read, before its chain: it must not
// block. None, or one that throws: the client address.
using ClientKeyOf = std::function<ClientKey(const Context&)>;

// Starts the chain of a Lane::kRanked route, on the I/O thread that read it: it must not block.
// It calls `run` (the chain and its answer) once on a thread that may block, or else `refuse`,
// which answers through the chain with Context::LaneRefused() set, on the connection's own thread;
// it may keep what the chain needs in the context first. None: the route runs as a heavy one.
using RankedLane = std::function<void(Context& c, std::function<void()> run, std::function<void()> refuse)>;

struct EngineOptions {
  unsigned io_threads = 0;                      // lanes; 0: 1.5 per usable processor
  unsigned workers = 24;                        // heavy chains running at once, of all clients
  unsigned cheap_workers = 8;                   // further workers, for cheap chains only
  // Further workers for heavy chains of light clients only (see FairQueue), one at a time each.
  unsigned light_workers = 8;
  unsigned client_heavy = 3;                    // heavy chains of one client running at once
  std::size_t client_queue = 32;                // heavy requests of one client waiting; past it 503
  ClientKeyOf client_key;
  RankedLane ranked_lane;
  std::size_t header_limit = 64 * 1024;         // request line and fields; more answers 431
  std::uint64_t body_limit = 1024 * 1024;       // of a route without its own; more answers 413
  // Body bytes held at once by all requests, from the first byte read until the request is
  // done; a body that would go past answers 503. Keep it above four times the largest body limit.
  std::uint64_t bodies_in_flight = 64 * 1024 * 1024;
  // What one client address may hold of it while others want room; 0: a quarter, and never less
  // than the largest body limit (see Engine::Impl::ShareOfOneClient).
  std::uint64_t body_share = 0;
  // Answer bytes the sockets have not taken yet, held for the I/O threads to send; one client
  // address holds at most a quarter. An answer past it is written by the worker that built it,
  // which stays that client's until the client reads or the write idle time ends it.
  std::uint64_t answers_in_flight = 64 * 1024 * 1024;
  std::chrono::milliseconds read_timeout{30'000};  // one whole request, or an idle keep-alive connection
  std::chrono::milliseconds body_idle_timeout{10'000};  // a body that sends no byte this long is cut
  // A write of an answer that makes no progress this long ends the connection, whatever its size.
  std::chrono::milliseconds write_idle_timeout{10'000};
  std::chrono::microseconds idle_spin{100};     // an I/O thread out of work looks this long before it sleeps
  // Open connections of one client address (an IPv6 one by its /64), counted at accept by the
  // peer's address; a trusted proxy's address may hold eight times as many. Past it, or past the
  // engine's room of descriptors, a new connection is closed at accept, with one counted line a
  // second (see ConnectionCounts).
  std::size_t connections_per_address = 512;
  std::uint64_t descriptors = 0;                 // the engine's share is of these; 0: the process's limit
  TrustedProxies trusted_proxies;                // whose forwarded client address counts
  RefusalHandler on_refusal;                     // none: the refusal is answered in plain text, unlogged
};

// The threads that run request chains for `options` on `processors` usable processors: the lanes
// (io_threads, else 1.5 a processor) and the workers. While an engine serves, the database pools
// and peer bounds let as many chains wait as these run (tasks::ChainsNow): of the cheap ones, the
// engine's cheap turns (tasks::ChainsOf).
tasks::ChainThreads ChainThreadsOf(const EngineOptions& options, unsigned processors);

class Engine;

// Routes under a common prefix that share middleware; groups nest. Cheap to copy.
class RouterGroup {
 public:
  RouterGroup Group(std::string_view relative, std::vector<Handler> middleware = {}) const;
  // `relative` is joined to the prefix with one "/".
  void Handle(std::string method, std::string_view relative, Handler handler) const;
  void GET(std::string_view relative, Handler handler) const { Handle("GET", relative, std::move(handler)); }
  void POST(std::string_view relative, Handler handler) const { Handle("POST", relative, std::move(handler)); }
  const std::string& Prefix() const { return prefix_; }
  std::string FullPath(std::string_view relative) const;

 private:
  friend class Engine;
  RouterGroup(Engine* engine, std::string prefix, std::vector<Handler> middleware)
      : engine_(engine), prefix_(std::move(prefix)), middleware_(std::move(middleware)) {}
  Engine* engine_;
  std::string prefix_;
  std::vector<Handler> middleware_;
};

class Engine {
 public:
  explicit Engine(EngineOptions options = {});
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // Engine middleware: runs for the routes registered after this call and for unmatched paths.
  void Use(Handler middleware);
  // `path` is the full path; the chain runs after the engine middleware. `body_limit`: the most
  // body bytes the route reads, when it is not the engine's.
  void Handle(std::string method, std::string path, std::vector<Handler> chain, std::uint64_t body_limit = 0,
              Lane lane = Lane::kHeavy);
  RouterGroup Group(std::string prefix, std::vector<Handler> middleware = {});
  // GET and HEAD of prefix + "/" + any file path, from the folder `root`.
  void Static(const std::string& prefix, std::string root, StaticOptions options = {});
  std::vector<RouteInfo> Routes() const;

  // One request through the table and its chain, without a socket.
  void Serve(Context& c) const;

  // Binds "host:port" or ":port" (every interface). A bare number is not an address.
  Result<void> Listen(std::string_view address);
  int Port() const;  // the bound port, after Listen
  unsigned IoThreads() const;  // how many threads serve the connections
  std::uint64_t BodyBytesHeld() const;  // of the request bodies read and not yet done with
  std::size_t BodyClients() const;      // client addresses holding body bytes now
  std::uint64_t BodyShare() const;      // what one client address may hold, once serving
  std::uint64_t AnswerBytesHeld() const;  // of answers kept for the sockets to take
  std::size_t HeavyRunning() const;     // heavy chains started and not yet done
  std::size_t HeavyWaiting() const;     // heavy requests waiting their client's turn
  std::size_t OpenConnections() const;  // accepted and not yet closed, websockets included
  // Serves on the calling thread and the other I/O threads until Stop.
  void Run();
  // Serves on background threads and returns.
  void Start();
  // Stops accepting, ends the connections, waits for running handlers. Safe from any thread.
  void Stop();

  struct Impl;  // defined with the connection code

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace plindor::http
