/*
 * Takes connections from accept to their sessions, and ties registration, serving and stopping
 * together. Accept waits for one socket at a time and arms itself again; Admit counts the peer's
 * address, and Place picks a lane and starts the session there. Registration joins middleware and
 * handlers into one chain before the router gets it. Run and Start bring up the pool, the accept
 * loop and the lane threads under the state mutex; whichever of Run and Stop took the thread list
 * joins it and then calls EndServing.
 */
#include "plindor/platform/http/engine.hpp"

#include "plindor/platform/http/address_key.hpp"
#include "plindor/platform/http/engine_impl.hpp"
#include "plindor/platform/http/session.hpp"
#include "plindor/platform/log/access_limit.hpp"
#include "plindor/platform/log/counted.hpp"

#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>

#include <pthread.h>

namespace plindor::http {

int RefusalStatus(RefusalKind kind) {
  switch (kind) {
    case RefusalKind::kMalformed: return 400;
    case RefusalKind::kUnknownCoding: return 501;
    case RefusalKind::kHeaderTooLarge: return 431;
    case RefusalKind::kBodyTooLarge: return 413;
    case RefusalKind::kBodiesInFlight:
    case RefusalKind::kClientShare:
    case RefusalKind::kClientBusy:
    case RefusalKind::kClientConnections: return 503;
    case RefusalKind::kBodyStalled: return 408;
  }
  // Reached only by a value outside the enumerators. Without a default label the compiler can warn
  // when a new kind has no case.
  return 400;
}

std::string_view RefusalReason(RefusalKind kind) {
  switch (kind) {
    case RefusalKind::kMalformed: return "malformed request";
    case RefusalKind::kUnknownCoding: return "transfer coding not supported";
    case RefusalKind::kHeaderTooLarge: return "header too large";
    case RefusalKind::kBodyTooLarge: return "body too large";
    case RefusalKind::kBodiesInFlight: return "bodies in flight at their limit";
    case RefusalKind::kClientShare: return "bodies in flight of this client address at their limit";
    case RefusalKind::kBodyStalled: return "body stalled";
    case RefusalKind::kClientBusy: return "heavy requests of this client waiting at their limit";
    case RefusalKind::kClientConnections: return "open connections of this forwarded client address at their limit";
  }
  return "refused";
}

namespace {

// One line of the addresses whose connections were refused, with their counts and the bound.
void ReportAddresses(std::string_view what, const char* counted, std::span<const log::FormLimiter::LeftOut> refused) {
  log::AddressCounts counts = log::CountsByAddress(refused);
  log::Write(log::Level::Warn,
             std::string(what) + counts.named + " (" + (refused.empty() ? std::string() : refused.front().example) + ")",
             {{counted, std::to_string(counts.total)}});
}

void ReportClosedAtAccept(std::span<const log::FormLimiter::LeftOut> closed, std::uint32_t) {
  ReportAddresses("http: new connections closed at accept: ", "closed", closed);
}

void ReportForwardedRefused(std::span<const log::FormLimiter::LeftOut> refused, std::uint32_t) {
  ReportAddresses("http: websocket handshakes through a trusted proxy refused: ", "refused", refused);
}

// One line a second says which addresses had connections closed at accept, and why.
void CountClosedAtAccept(const std::string& key, ConnectionCounts::Fit fit, const ConnectionCounts::Limits& l,
                         bool proxy) {
  // Static, so all engines of the process share one bound, made on the first call.
  static log::CountedBound& bound = log::CountedBound::Make(0, log::kAccessAddressesHeld, ReportClosedAtAccept);
  bound.Admit(key, [&] {
    if (fit == ConnectionCounts::Fit::kAddressFull)
      return std::to_string(proxy ? l.per_proxy : l.per_address) + " open connections of " +
             (proxy ? "a trusted proxy's address" : "one address") + " at most";
    // The caller comes here only when the fit is not kYes, so whatever is not a full address is
    // reported as a full room.
    return "the room of " + std::to_string(l.room) + " connections full, its last " + std::to_string(l.kept) +
           " kept for addresses holding fewer than " + std::to_string(ConnectionCounts::kFew);
  });
}

}  // namespace

// Names per_address even though the connection came through a proxy, because the key is the
// forwarded client's address and not the proxy's.
void Engine::Impl::CountRefusedForwarded(const std::string& key) {
  static log::CountedBound& bound = log::CountedBound::Make(0, log::kAccessAddressesHeld, ReportForwardedRefused);
  bound.Admit(key, [&] {
    return std::to_string(connections.limits().per_address) + " open connections of one forwarded client address at most";
  });
}

void Engine::Impl::RunIo(IoLane& lane) {
  ::pthread_setname_np(::pthread_self(), "http-io");  // tells the threads apart in a profile
  // Set before the loop starts, so each handler run on this thread already finds it true.
  t_io_thread = true;
  RunLoop(lane);
}

// A handler's exception leaves RunLane, is logged, and the lane is entered again; only a normal
// return ends the loop. Let through, it would end the process from a std::thread, or leave Run
// with its threads unjoined.
void Engine::Impl::RunLoop(IoLane& lane) {
  for (;;) {
    try {
      return RunLane(lane, options.idle_spin);
    } catch (const std::exception& e) {
      log::Error("http: a handler of the I/O threads failed and its work was dropped: {}", e.what());
    } catch (...) {
      log::Error("http: a handler of the I/O threads failed and its work was dropped");
    }
  }
}

void Engine::Impl::Accept() {
  acceptor->async_accept([this](beast::error_code ec, tcp::socket socket) {
    // An aborted wait or a closed acceptor ends the accept loop here, since nothing arms it again.
    if (ec == asio::error::operation_aborted || !acceptor->is_open()) return;
    if (ec) {
      // Out of descriptors and the like: try again shortly instead of spinning.
      accept_retry.emplace(lanes.first().ioc, std::chrono::milliseconds(50));
      accept_retry->async_wait([this](beast::error_code wec) {
        if (!wec) Accept();
      });
      // The timer's handler resumes accepting. Falling through to the Accept below would start a
      // second loop beside it.
      return;
    }
    // Caught here and not left to RunLoop, which would keep the lane alive but skip the Accept
    // below, so no further connection would be taken.
    try {
      Admit(std::move(socket));
    } catch (const std::exception& e) {
      log::Error("http: an accepted connection could not be served: {}", e.what());
    }
    Accept();
  });
}

void Engine::Impl::Admit(tcp::socket accepted) {
  beast::error_code ec;
  std::string peer = PeerIP(accepted);
  if (peer.empty()) return void(accepted.close(ec));  // gone already
  const bool proxy = options.trusted_proxies.Trusts(peer);
  const std::string key = AddressKey(peer);
  // Filled by Take when the connection fits, then moved through Place into the Session, so the
  // count goes where the connection goes.
  ConnectionCounts::Lease counted;
  if (auto fit = connections.Take(key, proxy, counted); fit != ConnectionCounts::Fit::kYes) {
    accepted.close(ec);
    return CountClosedAtAccept(key, fit, connections.limits(), proxy);
  }
  Place(std::move(accepted), std::move(counted));
}

// The lane is chosen first because Adopt binds the socket to it. On the early return both leases
// end with this call.
void Engine::Impl::Place(tcp::socket accepted, ConnectionCounts::Lease counted) {
  LaneLease lease = lanes.Place();
  tcp::socket socket = Adopt(std::move(accepted), *lease.lane());
  if (!socket.is_open()) return;
  // Taken before the socket is moved into the session, as the post below still needs it.
  auto executor = socket.get_executor();
  auto session = std::make_shared<Session>(*this, std::move(socket), std::move(lease), std::move(counted));
  // Start runs on the session's own executor, not in the accept handler. The captured pointer
  // keeps the session alive until then.
  asio::post(executor, [session] { session->Start(); });
}

Engine::Engine(EngineOptions options) : impl_(std::make_unique<Impl>(options)) {}

Engine::~Engine() {
  Stop();
  // Reset by hand so that the pool ends while the rest of Impl still exists.
  impl_->pool.reset();
}

// Handle and Static copy this list into each chain, so routes already added keep the shorter one;
// the chain for unmatched paths is built anew.
void Engine::Use(Handler middleware) {
  impl_->engine_middleware.push_back(std::move(middleware));
  impl_->RebuildNoRoute();
}

void Engine::Handle(std::string method, std::string path, std::vector<Handler> chain, std::uint64_t body_limit,
                    Lane lane) {
  std::vector<Handler> full = impl_->engine_middleware;
  // Counted before the route's own handlers are appended: two middlewares and three handlers give
  // 2 here and a chain of 5.
  std::size_t engine_handlers = full.size();
  full.insert(full.end(), std::make_move_iterator(chain.begin()), std::make_move_iterator(chain.end()));
  impl_->router.Add(std::move(method), std::move(path), std::move(full), engine_handlers, body_limit, lane);
  // A route registered with 0 leaves the maximum as it was.
  impl_->largest_body_limit = std::max(impl_->largest_body_limit, body_limit);
}

RouterGroup Engine::Group(std::string prefix, std::vector<Handler> middleware) {
  return RouterGroup(this, std::move(prefix), std::move(middleware));
}

void Engine::Static(const std::string& prefix, std::string root, StaticOptions options) {
  // "/app" and "/app/" both mount as "/app/".
  std::string mount = prefix.ends_with('/') ? prefix : prefix + "/";
  std::vector<Handler> chain = impl_->engine_middleware;
  std::size_t engine_handlers = chain.size();
  chain.push_back(StaticFolder(mount, std::move(root), options));
  impl_->router.Mount(std::move(mount), std::move(chain), engine_handlers);
}

std::vector<RouteInfo> Engine::Routes() const { return impl_->router.Routes(); }

void Engine::Serve(Context& c) const {
  impl_->Serve(c, impl_->router.Find(c.Method(), c.Path()));
  Impl::Finish(c);
}


unsigned Engine::IoThreads() const { return impl_->IoThreads(); }

std::uint64_t Engine::BodyBytesHeld() const { return impl_->bodies.Held(); }
std::size_t Engine::BodyClients() const { return impl_->bodies.Clients(); }
std::uint64_t Engine::BodyShare() const { return impl_->bodies.Share(); }
std::uint64_t Engine::AnswerBytesHeld() const { return impl_->answers.Held(); }
std::size_t Engine::HeavyRunning() const { return impl_->heavy.Running(); }
std::size_t Engine::HeavyWaiting() const { return impl_->heavy.Waiting(); }
std::size_t Engine::OpenConnections() const { return impl_->connections.Open(); }

// Gives 0 before Listen and when the socket's address cannot be read.
int Engine::Port() const {
  if (!impl_->acceptor) return 0;
  beast::error_code ec;
  auto ep = impl_->acceptor->local_endpoint(ec);
  return ec ? 0 : ep.port();
}

tasks::ChainThreads ChainThreadsOf(const EngineOptions& o, unsigned processors) {
  const unsigned lanes = o.io_threads ? o.io_threads : IoThreadsFor(processors);
  // At least one worker and one cheap worker are counted even when the options say 0, while
  // light_workers may stay 0.
  return {.lanes = lanes,
          .workers = std::max(1u, o.workers),
          .light_workers = o.light_workers,
          .cheap_workers = std::max(1u, o.cheap_workers)};
}

void Engine::Run() {
  {
    std::lock_guard lock(impl_->state);
    // The pool doubles as the mark that serving has begun, so a second Run or Start does nothing,
    // as does one without Listen or after Stop.
    if (!impl_->acceptor || impl_->stopped || impl_->pool) return;
    impl_->StartPool();
    asio::post(impl_->lanes.first().ioc, [this] { impl_->Accept(); });
    // The calling thread serves the first lane itself in RunIo below, so no thread is started for
    // it.
    impl_->StartThreads(/*with_first=*/false);
  }
  impl_->RunIo(impl_->lanes.first());
  // Stop ended the first lane: the others end with it.
  std::vector<std::thread> threads;
  {
    // Stop leaves the list alone when background is unset, so these threads are joined here,
    // outside the lock.
    std::lock_guard lock(impl_->state);
    threads.swap(impl_->threads);
  }
  impl_->lanes.Stop();
  for (auto& t : threads) t.join();
  impl_->EndServing();
}

void Engine::Start() {
  std::lock_guard lock(impl_->state);
  if (!impl_->acceptor || impl_->stopped || impl_->pool) return;
  // Tells Stop that no caller sits in Run and that it must join the threads itself.
  impl_->background = true;
  impl_->StartPool();
  asio::post(impl_->lanes.first().ioc, [this] { impl_->Accept(); });
  impl_->StartThreads(/*with_first=*/true);
}

void Engine::Stop() {
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(impl_->state);
    // A later call returns at once, even while the first is still joining.
    if (impl_->stopped) return;
    impl_->stopped = true;
    if (impl_->background) threads.swap(impl_->threads);
  }
  impl_->lanes.Stop();
  for (auto& t : threads) t.join();
  // Joined threads stay in the vector, so it is non-empty just when this call ended a background
  // engine. After Run, EndServing is Run's to call.
  if (!threads.empty()) impl_->EndServing();
}

// "/api" with "/users" and "/api/" with "users" both give "/api/users". An empty relative gives
// the prefix unchanged, or "/" when that is empty too.
std::string RouterGroup::FullPath(std::string_view relative) const {
  std::string out = prefix_;
  if (!relative.empty()) {
    if (!out.ends_with('/')) out += '/';
    out += relative.starts_with('/') ? relative.substr(1) : relative;
  }
  return out.empty() ? "/" : out;
}

// The new group holds its own copy of the chain, outer middleware first.
RouterGroup RouterGroup::Group(std::string_view relative, std::vector<Handler> middleware) const {
  std::vector<Handler> chain = middleware_;
  chain.insert(chain.end(), std::make_move_iterator(middleware.begin()), std::make_move_iterator(middleware.end()));
  return RouterGroup(engine_, FullPath(relative), std::move(chain));
}

void RouterGroup::Handle(std::string method, std::string_view relative, Handler handler) const {
  std::vector<Handler> chain = middleware_;
  chain.push_back(std::move(handler));
  // Body limit and lane are left at their defaults, so a group's routes take the engine's body
  // limit and run as heavy.
  engine_->Handle(std::move(method), FullPath(relative), std::move(chain));
}

}  // namespace plindor::http

