#include "plindor/platform/http/engine.hpp"

#include "plindor/platform/http/body_budget.hpp"
#include "plindor/platform/http/fair_queue.hpp"
#include "plindor/platform/http/memory_return.hpp"
#include "plindor/platform/http/websocket_impl.hpp"
#include "plindor/platform/http/worker_pool.hpp"
#include "plindor/platform/log/log.hpp"
#include "plindor/platform/narrow.hpp"
#include "plindor/platform/processors.hpp"
#include "plindor/platform/tasks/stop_scope.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/http/message_generator.hpp>

#include <poll.h>
#include <sched.h>
#include <pthread.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <atomic>
#include <cerrno>
#include <ctime>
#include <limits>
#include <mutex>
#include <optional>
#include <thread>

namespace plindor::http {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = beast::http;
using tcp = asio::ip::tcp;

namespace {

thread_local bool t_io_thread = false;  // this thread runs the I/O context

// "Mon, 02 Jan 2006 15:04:05 GMT", rebuilt once a second per thread.
std::string_view HttpDate() {
  thread_local std::time_t last = 0;
  thread_local char buf[40];
  std::time_t now = std::time(nullptr);
  if (now != last) {
    std::tm tm{};
    gmtime_r(&now, &tm);
    std::strftime(buf, sizeof buf, "%a, %d %b %Y %H:%M:%S GMT", &tm);
    last = now;
  }
  return buf;
}

// What answers a request whose body cannot be read as sent: 0 when it can. Its length must be
// beyond doubt (400 otherwise): with Transfer-Encoding, chunked comes last and once, and no
// Content-Length stands beside it. The parser alone would read an "xchunked" body by its
// Content-Length, and take "chunked, chunked" for no body, leaving the body to be read as the
// next request. Any other coding (gzip, ...) is one the server does not decode: 501, where the
// parser would hand its bytes on as if they were plain.
int FramingProblem(const bhttp::fields& f) {
  auto codings = f.equal_range(bhttp::field::transfer_encoding);
  if (codings.first == codings.second) return 0;
  if (f.count(bhttp::field::content_length) > 0) return 400;
  int chunked = 0;
  bool last_chunked = false;
  bool unknown = false;
  for (auto it = codings.first; it != codings.second; ++it) {
    bhttp::opt_token_list list(it->value());
    if (!bhttp::validate_list(list)) return 400;
    for (auto coding : list) {
      last_chunked = beast::iequals(coding, "chunked");
      chunked += last_chunked ? 1 : 0;
      unknown = unknown || !last_chunked;
    }
  }
  if (chunked > 1 || (chunked == 1 && !last_chunked)) return 400;
  if (unknown) return 501;
  return last_chunked ? 0 : 400;
}

std::string PeerIP(const tcp::socket& s) {
  beast::error_code ec;
  auto ep = s.remote_endpoint(ec);
  if (ec) return {};
  auto a = ep.address();
  if (a.is_v6() && a.to_v6().is_v4_mapped()) a = asio::ip::make_address_v4(asio::ip::v4_mapped, a.to_v6());
  return a.to_string();
}

// Splits the request target into the decoded path and the raw query. False when it is not a
// usable target (no leading "/", a bad escape).
bool SplitTarget(std::string_view target, Request& r) {
  if (target.starts_with("http://") || target.starts_with("https://")) {
    std::size_t scheme_end = target.find("//") + 2;
    std::size_t slash = target.find_first_of("/?", scheme_end);
    target = slash == std::string_view::npos ? std::string_view("/") : target.substr(slash);
    if (target.front() == '?') return false;
  }
  if (target == "*") {
    r.path = "*";
    return true;
  }
  if (target.empty() || target.front() != '/') return false;
  std::size_t q = target.find('?');
  if (q != std::string_view::npos) r.raw_query = std::string(target.substr(q + 1));
  return PercentDecode(target.substr(0, q), r.path, false);
}

// The two fields the client address is resolved from, every line of each, as the request's
// Headers would give them.
Headers ForwardingFields(const bhttp::fields& f) {
  Headers h;
  for (std::string_view name : {"X-Forwarded-For", "X-Real-IP"})
    for (auto [it, end] = f.equal_range(name); it != end; ++it) h.Add(std::string(name), std::string(it->value()));
  return h;
}

std::string_view StatusText(int status) {
  switch (status) {
    case 400: return "400 Bad Request";
    case 408: return "408 Request Timeout";
    case 413: return "413 Request Entity Too Large";
    case 431: return "431 Request Header Fields Too Large";
    case 501: return "501 Not Implemented";
    case 503: return "503 Service Unavailable";
    default: return "500 Internal Server Error";
  }
}

template <class Body>
void ApplyAnswer(bhttp::response<Body>& res, const Answer& a, bool keep_alive) {
  for (const auto& [k, v] : a.headers) res.insert(k.view(), v.view());
  if (res.find(bhttp::field::date) == res.end()) res.set(bhttp::field::date, HttpDate());
  res.keep_alive(keep_alive);
}

}  // namespace

int RefusalStatus(RefusalKind kind) {
  switch (kind) {
    case RefusalKind::kMalformed: return 400;
    case RefusalKind::kUnknownCoding: return 501;
    case RefusalKind::kHeaderTooLarge: return 431;
    case RefusalKind::kBodyTooLarge: return 413;
    case RefusalKind::kBodiesInFlight:
    case RefusalKind::kClientShare:
    case RefusalKind::kClientBusy: return 503;
    case RefusalKind::kBodyStalled: return 408;
  }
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
  }
  return "refused";
}

struct Engine::Impl {
  EngineOptions options;
  const unsigned io_threads;
  Router router;
  std::vector<Handler> engine_middleware;
  std::vector<Handler> no_route;
  // Before the I/O context: the leases and contexts its pending handlers hold go with it.
  MemoryReturn memory;
  BodyBudget bodies;
  BodyBudget answers;  // of answers the socket has not taken yet
  asio::io_context ioc;
  std::optional<tcp::acceptor> acceptor;
  std::optional<asio::steady_timer> accept_retry;
  std::optional<WorkerPool> pool;  // made when serving starts
  FairQueue heavy;
  std::uint64_t largest_body_limit;  // of the engine and every route
  std::atomic<unsigned> inline_busy{0};  // I/O threads running a chain
  std::vector<std::thread> threads;
  std::mutex state;
  bool background = false;
  bool stopped = false;

  explicit Impl(EngineOptions o)
      : options(o),
        io_threads(IoThreadsFor(o)),
        bodies(o.bodies_in_flight),
        answers(o.answers_in_flight, o.answers_in_flight / 4),
        ioc(Narrow<int>(io_threads).value_or(1)),  // only a hint to the context
        heavy({.slots = o.workers, .per_client = o.client_heavy, .queue_per_client = o.client_queue}),
        largest_body_limit(o.body_limit) {
    RebuildNoRoute();
  }

  static unsigned IoThreadsFor(const EngineOptions& o) {
    return o.io_threads ? o.io_threads : UsableProcessors();
  }
  unsigned IoThreads() const { return io_threads; }

  // A cheap chain runs on the I/O thread that parsed its request while enough of them stay free
  // to read and parse: handing it to a worker costs two thread wake-ups, more than a short chain
  // itself. One I/O thread always stays free; cheap chains beyond go to the workers. A heavy
  // chain never runs here: everything this thread reads would wait behind it.
  bool EnterInline() {
    if (inline_busy.fetch_add(1, std::memory_order_acq_rel) < IoThreads() - 1) return true;
    inline_busy.fetch_sub(1, std::memory_order_acq_rel);
    return false;
  }
  void LeaveInline() { inline_busy.fetch_sub(1, std::memory_order_acq_rel); }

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
  void RunIo() {
    ::pthread_setname_np(::pthread_self(), "http-io");  // tells the threads apart in a profile
    t_io_thread = true;
    RunLoop();
  }

  // A thread that ran out of work keeps looking for a moment before it sleeps: under load the
  // next request comes within microseconds, and waking a sleeping thread costs far more. While
  // it looks it yields, so that a runnable process (a database, a client on this machine) goes
  // first.
  void RunLoop() {
    using Clock = std::chrono::steady_clock;
    auto last_work = Clock::now();
    for (;;) {
      if (ioc.poll() > 0) {
        last_work = Clock::now();
        continue;
      }
      if (ioc.stopped()) return;
      if (Clock::now() - last_work < options.idle_spin) {
        ::sched_yield();
        continue;
      }
      if (ioc.run_one() == 0) return;
      last_work = Clock::now();
    }
  }
  // What one client address may hold of the bodies in flight while others wait: a quarter of
  // the budget, yet never less than the largest body a route takes, which any one client may
  // send. The default budget is 64 times the default body limit. Small bodies keep their own
  // room beside it, whatever the shares hold.
  std::uint64_t ShareOfOneClient() const {
    if (options.body_share) return options.body_share;
    return std::max(options.bodies_in_flight / 4, largest_body_limit);
  }

  // Heavy chains hold at most `workers` of the threads (the fair queue starts no more), so the
  // cheap ones always find one of the rest.
  void StartPool() {
    bodies.SetShare(ShareOfOneClient());
    pool.emplace(std::max(1u, options.workers) + std::max(1u, options.cheap_workers));
  }

  // Only once no thread runs the I/O context any more.
  void CloseAcceptor() {
    beast::error_code ec;
    if (acceptor) acceptor->close(ec);
  }
};

namespace {

// Requests between their answer and the end of their after-answer work, in every engine.
std::atomic<std::uint64_t> g_answering{0};

// glibc keeps what a large body or a large answer, and the documents made of them, freed in its
// thread's arena for reuse, so that a few of them at once would leave the process holding their
// peak: past this size it goes back to the system, soon and off the request's thread.
constexpr std::uint64_t kReturnMemoryAfter = 256 * 1024;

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

class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(Engine::Impl& engine, tcp::socket socket)
      : engine_(engine), peer_ip_(PeerIP(socket)), stream_(std::move(socket)) {
    beast::error_code ec;
    stream_.socket().non_blocking(true, ec);  // answers are first tried without waiting
    stream_.socket().set_option(tcp::no_delay(true), ec);
  }

  void Start() { ReadHeader(); }

 private:
  const EngineOptions& Options() const { return engine_.options; }

  void ReadHeader() {
    parser_.emplace();
    parser_->header_limit(static_cast<std::uint32_t>(Options().header_limit));
    parser_->body_limit(engine_.largest_body_limit);  // the route's own once the target is known
    client_ip_.clear();
    header_at_.reset();
    Deadline(Options().read_timeout);
    request_deadline_ = deadline_.load();
    bhttp::async_read_header(stream_, buffer_, *parser_,
                             [self = shared_from_this()](beast::error_code ec, std::size_t) { self->OnHeader(ec); });
  }

  // The address the rest of the back end sees as the client's.
  std::string ClientOf(const bhttp::fields& f) const {
    const TrustedProxies& trusted = Options().trusted_proxies;
    if (!trusted.Trusts(peer_ip_)) return peer_ip_;
    return ResolveClientIP(peer_ip_, ForwardingFields(f), trusted);
  }

  void OnHeader(beast::error_code ec) {
    if (ec) return OnReadError(ec);
    header_at_ = Clock::now();
    client_ip_ = ClientOf(parser_->get());
    if (int status = FramingProblem(parser_->get()))
      return Reject(status == 501 ? RefusalKind::kUnknownCoding : RefusalKind::kMalformed);
    if (parser_->is_done()) return OnRequest();
    const auto& msg = parser_->get();
    body_limit_ = engine_.BodyLimitFor(msg.method_string(), msg.target());
    if (auto length = parser_->content_length()) {
      if (*length > body_limit_) return Reject(RefusalKind::kBodyTooLarge, body_limit_);
      // before the client sends it
      if (auto fit = engine_.bodies.Fits(client_ip_, *length); fit != BodyBudget::Fit::kYes) return RejectShort(fit);
    }
    parser_->body_limit(body_limit_);
    body_lease_ = BodyBudget::Lease(engine_.bodies, client_ip_);
    reading_body_ = true;
    auto expect = parser_->get()[bhttp::field::expect];
    if (beast::iequals(expect, "100-continue")) {
      static constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
      asio::async_write(stream_, asio::buffer(kContinue.data(), kContinue.size()),
                        [self = shared_from_this()](beast::error_code ec, std::size_t) {
                          if (ec) return self->Close();
                          self->ReadBody();
                        });
      return;
    }
    ReadBody();
  }

  void RejectShort(BodyBudget::Fit fit) {
    if (fit == BodyBudget::Fit::kBudgetFull) return Reject(RefusalKind::kBodiesInFlight, engine_.bodies.Budget());
    Reject(RefusalKind::kClientShare, engine_.bodies.Share());
  }

  // The body a piece at a time, each held against the engine's budget as it comes. A body that
  // stops arriving is cut after the idle time, so that it cannot hold its bytes for the whole
  // request's time.
  void ReadBody() {
    Clock::rep idle_end = (Clock::now() + Options().body_idle_timeout).time_since_epoch().count();
    body_idle_ends_ = idle_end < request_deadline_;
    DeadlineAt(std::min(idle_end, request_deadline_));
    bhttp::async_read_some(stream_, buffer_, *parser_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
      if (ec) return self->OnReadError(ec);
      auto fit = self->body_lease_.Resize(self->parser_->get().body().size());
      if (fit != BodyBudget::Fit::kYes) return self->RejectShort(fit);
      if (!self->parser_->is_done()) return self->ReadBody();
      self->reading_body_ = false;
      self->OnRequest();
    });
  }

  void OnReadError(beast::error_code ec) {
    if (stalled_) {
      stalled_ = false;
      auto limit = body_idle_ends_ ? Options().body_idle_timeout : Options().read_timeout;
      Tell(RefusalKind::kBodyStalled, static_cast<std::uint64_t>(std::max<std::int64_t>(0, limit.count())));
      parser_.reset();
      body_lease_.Release();
      return Close();
    }
    if (ec == bhttp::error::header_limit) return Reject(RefusalKind::kHeaderTooLarge, Options().header_limit);
    if (ec == bhttp::error::body_limit) {
      // A declared length past every route's limit fails the header itself.
      const auto& msg = parser_->get();
      return Reject(RefusalKind::kBodyTooLarge,
                    header_at_ ? body_limit_ : engine_.BodyLimitFor(msg.method_string(), msg.target()));
    }
    if (ec == bhttp::error::end_of_stream || ec == beast::error::timeout || ec == asio::error::eof ||
        ec == asio::error::connection_reset || ec == asio::error::operation_aborted || ec == bhttp::error::partial_message)
      return Close();
    Reject(RefusalKind::kMalformed);
  }

  void OnRequest() {
    auto& msg = parser_->get();
    Request r;
    r.method = std::string(msg.method_string());
    r.target = std::string(msg.target());
    if (r.method.empty() || !SplitTarget(r.target, r)) return Reject(RefusalKind::kMalformed);
    r.headers.Reserve(static_cast<std::size_t>(std::distance(msg.begin(), msg.end())));
    for (const auto& f : msg) r.headers.Add(std::string(f.name_string()), std::string(f.value()));
    r.body = std::move(msg.body());
    upgrade_req_.reset();
    if (beast::websocket::is_upgrade(msg)) upgrade_req_.emplace(msg.base());
    r.peer_ip = peer_ip_;
    r.client_ip = client_ip_;
    keep_alive_ = msg.keep_alive();
    version_ = msg.version();
    head_ = r.method == "HEAD";
    parser_.reset();
    Router::Match route = engine_.router.Find(r.method, r.path);

    // The body's share of the budget goes back once the request's context, and so its body, is gone.
    auto ctx = body_lease_.bytes() == 0
                   ? std::make_shared<Context>(std::move(r))
                   : std::shared_ptr<Context>(new Context(std::move(r)), HeldBody{std::move(body_lease_), &engine_.memory});
    // The session outlives the chain: the posted task holds it.
    ctx->SetStreamStart([this](const Answer& head, std::uint64_t length) { return StartStream(head, length); });
    NoDeadline();  // the handler may take long; the write has its own limit
    if (route.lane == Lane::kCheap) {
      if (engine_.EnterInline()) {
        engine_.ServeSafely(*ctx, route);
        AnswerAndFinish(*ctx);
        engine_.LeaveInline();
        return;
      }
      engine_.pool->Post([self = shared_from_this(), ctx, route = std::move(route)] {
        self->engine_.ServeSafely(*ctx, route);
        self->AnswerAndFinish(*ctx);
      });
      return;
    }
    ClientKey key = engine_.KeyOf(*ctx);
    WatchForClose(ctx);
    auto start = [self = shared_from_this(), ctx, route = std::move(route), id = key.id] {
      self->engine_.pool->Post([self, ctx, route, id] {
        struct Turn {
          FairQueue& queue;
          const std::string& id;
          ~Turn() { queue.Done(id); }
        } turn{self->engine_.heavy, id};
        self->RunHeavy(*ctx, route);
      });
    };
    if (engine_.heavy.Submit(key.id, key.signed_in, std::move(start)) == FairQueue::Admit::kFull) RefuseBusy(*ctx);
  }

  void RunHeavy(Context& c, const Router::Match& route) {
    // The client left while the request waited: nothing is built for it.
    if (c.Cancelled() || PeerGone()) return Close();
    engine_.ServeSafely(c, route);
    AnswerAndFinish(c);
  }

  // The client's own queue of heavy requests is full: answered at once, the connection lives.
  void RefuseBusy(Context& c) {
    std::optional<RefusalAnswer> answer;
    if (Options().on_refusal) {
      Request seen = c.Req();
      seen.body.clear();
      std::optional<std::uint64_t> length;
      if (!c.Body().empty()) length = c.Body().size();
      answer = TellWith(RefusalKind::kClientBusy, Options().client_queue, seen, length);
    }
    const int status = RefusalStatus(RefusalKind::kClientBusy);
    if (answer) c.Data(status, answer->content_type, std::move(answer->body));
    else c.Data(status, "text/plain; charset=utf-8", std::string(StatusText(status)));
    c.SetHeader("Retry-After", "1");
    AnswerAndFinish(c);
  }

  // The peer closed or reset the connection; input still unread (a next request) says it has not.
  bool PeerGone() {
    char b;
    ssize_t n = ::recv(stream_.socket().native_handle(), &b, 1, MSG_PEEK | MSG_DONTWAIT);
    return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
  }

  // While a heavy request waits or runs no read of this connection is pending, so its close
  // would go unseen: a wait for input sees it, and the request's work stops. Input that is a
  // next request (pipelined) shows the client is still there.
  void WatchForClose(const std::shared_ptr<Context>& ctx) {
    stream_.socket().async_wait(tcp::socket::wait_read,
                                [self = shared_from_this(), w = std::weak_ptr<Context>(ctx)](beast::error_code ec) {
                                  if (ec) return;
                                  auto c = w.lock();
                                  if (c && self->PeerGone()) c->Cancel();
                                });
  }

  // Counted from before the answer goes out until its after-answer work is done, so that a
  // shutdown can wait for the trace of every request a client saw answered.
  void AnswerAndFinish(Context& c) {
    g_answering.fetch_add(1, std::memory_order_acq_rel);
    Write(c);
    Engine::Impl::Finish(c);
    g_answering.fetch_sub(1, std::memory_order_acq_rel);
    // The trims follow one another a pause apart, so what the context frees after this is in time.
    if (c.ResponseBody().size() >= kReturnMemoryAfter || c.StreamedLength() >= kReturnMemoryAfter)
      engine_.memory.Ask();
  }

  // Runs on the worker thread that ran the chain. No operation of this connection is pending
  // then, so the answer goes out from here; only what the socket does not take at once is left
  // to the I/O threads. That spares a thread hop per request.
  void Write(Context& c) {
    if (c.Streamed()) {
      if (c.StreamComplete()) return AfterAnswer(stream_keep_);
      return Close();  // the client sees a body cut short, not a wrong answer
    }
    if (c.UpgradeHandler()) {
      if (upgrade_req_) return TakeOver(c.UpgradeHandler(), c.UpgradeFailureHandler());
      if (c.UpgradeFailureHandler()) c.UpgradeFailureHandler()(Error("websocket: not a websocket handshake"));
      c.Data(400, "text/plain; charset=utf-8", "400 Bad Request: not a websocket handshake");
    }
    Answer& a = c.MutableAns();
    bool keep = keep_alive_ && !beast::iequals(a.headers.Get("Connection"), "close");
    auto status = static_cast<bhttp::status>(a.status);
    if (!a.file.empty()) {
      bhttp::file_body::value_type file;
      beast::error_code ec;
      file.open(a.file.c_str(), beast::file_mode::scan, ec);
      if (!ec) {
        if (head_) {
          bhttp::response<bhttp::empty_body> res{status, version_};
          ApplyAnswer(res, a, keep);
          res.content_length(file.size());
          return Send(bhttp::message_generator(std::move(res)), keep);
        }
        bhttp::response<bhttp::file_body> res{status, version_, std::move(file)};
        ApplyAnswer(res, a, keep);
        res.prepare_payload();
        return Send(bhttp::message_generator(std::move(res)), keep);
      }
      Context missing;
      NotFound(missing);
      return WriteString(missing.MutableAns(), keep);
    }
    WriteString(a, keep);
  }

  // A streamed answer's body, written from the worker thread that runs the chain: no operation
  // of this connection is pending meanwhile, so it writes the socket directly.
  class SocketStream : public BodyStream {
   public:
    SocketStream(Session& s, bool head_only) : s_(s), head_only_(head_only) {}
    bool Write(std::string_view bytes) override {
      if (failed_) return false;
      if (head_only_) return true;
      failed_ = !s_.WriteNow(bytes);
      return !failed_;
    }
    // An empty head means it could not be built: the stream takes nothing.
    void Head(std::string_view bytes) { failed_ = bytes.empty() || !s_.WriteNow(bytes); }

   private:
    Session& s_;
    bool head_only_;
    bool failed_ = false;
  };

  std::unique_ptr<BodyStream> StartStream(const Answer& a, std::uint64_t length) {
    stream_keep_ = keep_alive_ && !beast::iequals(a.headers.Get("Connection"), "close");
    bhttp::response<bhttp::empty_body> res{static_cast<bhttp::status>(a.status), version_};
    ApplyAnswer(res, a, stream_keep_);
    res.content_length(length);
    bhttp::response_serializer<bhttp::empty_body> sr{res};
    sr.split(true);
    std::string head;
    beast::error_code ec;
    while (!ec && !sr.is_header_done()) {
      sr.next(ec, [&](beast::error_code&, const auto& buffers) {
        std::size_t n = 0;
        for (auto b : beast::buffers_range_ref(buffers)) {
          head.append(static_cast<const char*>(b.data()), b.size());
          n += b.size();
        }
        sr.consume(n);
      });
    }
    auto out = std::make_unique<SocketStream>(*this, head_);
    out->Head(ec ? std::string_view() : std::string_view(head));
    return out;
  }

  // All of `bytes` on the non-blocking socket; false once the socket took nothing for the write
  // idle time.
  bool WriteNow(std::string_view bytes) {
    auto& socket = stream_.socket();
    auto deadline = std::chrono::steady_clock::now() + Options().write_idle_timeout;
    while (!bytes.empty()) {
      beast::error_code ec;
      std::size_t n = socket.write_some(asio::buffer(bytes.data(), bytes.size()), ec);
      if (!ec) {
        bytes.remove_prefix(n);
        deadline = std::chrono::steady_clock::now() + Options().write_idle_timeout;
        continue;
      }
      if (ec != asio::error::would_block && ec != asio::error::try_again) return false;
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pollfd p{socket.native_handle(), POLLOUT, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) < 0 && errno != EINTR) return false;
    }
    return true;
  }

  void WriteString(const Answer& a, bool keep) {
    auto status = static_cast<bhttp::status>(a.status);
    // These answers have no body: one set by mistake would be read as the next answer.
    bool no_body = bhttp::to_status_class(status) == bhttp::status_class::informational ||
                   status == bhttp::status::no_content || status == bhttp::status::not_modified;
    std::uint64_t length = no_body ? 0 : a.body.size();
    if (a.headers.Has("Connection")) {
      // The message merges the answer's own Connection tokens with the keep-alive choice.
      bhttp::response<bhttp::empty_body> res{status, version_};
      ApplyAnswer(res, a, keep);
      res.content_length(length);
      head_text_ = HeadText(res.base());
    } else {
      AppendHead(head_text_, a, keep, length);
    }
    // The body stays with the answer: the work after the answer still reads it.
    SendGathered(head_text_, head_ || no_body ? std::string_view() : std::string_view(a.body), keep);
  }

  // The same text as the message HeadText renders for an answer without a Connection header:
  // its fields in order, then Date unless it has one, the keep-alive field where the version
  // needs one, and Content-Length in place of any it set. Built in the session's own buffer,
  // so an answer's head costs no allocation once the connection has sent one.
  void AppendHead(std::string& out, const Answer& a, bool keep, std::uint64_t length) const {
    out.clear();
    out += version_ == 10 ? "HTTP/1.0 " : "HTTP/1.1 ";
    AppendNumber(out, static_cast<std::uint64_t>(static_cast<unsigned>(a.status)));
    out += ' ';
    out += bhttp::obsolete_reason(static_cast<bhttp::status>(a.status));
    out += "\r\n";
    bool dated = false;
    for (const auto& [k, v] : a.headers) {
      if (EqualsIgnoreCase(k, "Content-Length")) continue;
      dated = dated || EqualsIgnoreCase(k, "Date");
      AppendField(out, k, v);
    }
    if (!dated) AppendField(out, "Date", HttpDate());
    if (version_ < 11 && keep) AppendField(out, "Connection", "keep-alive");
    if (version_ >= 11 && !keep) AppendField(out, "Connection", "close");
    out += "Content-Length: ";
    AppendNumber(out, length);
    out += "\r\n\r\n";
  }

  // Blanks around a value go, as the message drops them.
  static void AppendField(std::string& out, std::string_view name, std::string_view value) {
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
    out += name;
    out += ": ";
    out += value;
    out += "\r\n";
  }

  static void AppendNumber(std::string& out, std::uint64_t n) {
    char digits[20];
    auto end = std::to_chars(digits, digits + sizeof digits, n).ptr;
    out.append(digits, end);
  }

  // What the socket did not take at once, kept for the I/O threads to send, held against the
  // answers' budget.
  struct Outgoing {
    std::string head, body;
    std::size_t sent = 0;
    BodyBudget::Lease lease;
    bool Done() const { return sent >= head.size() + body.size(); }
    std::array<asio::const_buffer, 2> Pending() const { return Rest(head, body, sent); }
  };

  static std::array<asio::const_buffer, 2> Rest(std::string_view head, std::string_view body, std::size_t sent) {
    if (sent < head.size()) return {asio::buffer(head.data() + sent, head.size() - sent), asio::buffer(body.data(), body.size())};
    sent -= head.size();
    return {asio::buffer(body.data() + sent, body.size() - sent), asio::const_buffer()};
  }

  static std::string HeadText(const bhttp::response_header<>& h) {
    std::string out;
    out.reserve(320);
    out += h.version() == 10 ? "HTTP/1.0 " : "HTTP/1.1 ";
    out += std::to_string(h.result_int());
    out += ' ';
    out += h.reason();
    out += "\r\n";
    for (const auto& f : h) {
      out += f.name_string();
      out += ": ";
      out += f.value();
      out += "\r\n";
    }
    out += "\r\n";
    return out;
  }

  // The header and the body of an answer held in memory, sent together: one system call and one
  // segment where the serializer would hand them out one at a time.
  void SendGathered(std::string_view head, std::string_view body, bool keep) {
    const std::size_t total = head.size() + body.size();
    std::size_t sent = 0;
    beast::error_code ec;
    while (sent < total) {
      std::size_t n = stream_.socket().write_some(Rest(head, body, sent), ec);
      if (ec) break;
      sent += n;
    }
    if (sent == total) return AfterAnswer(keep);
    if (ec != asio::error::would_block && ec != asio::error::try_again) return Close();
    auto out = std::make_shared<Outgoing>();
    auto rest = Rest(head, body, sent);
    // Past the budget the rest is written from here: the worker, and so the client's turn, waits
    // for the client to read. An I/O thread never waits so.
    out->lease = BodyBudget::Lease(engine_.answers, client_ip_);
    bool held = out->lease.Resize(total - sent) == BodyBudget::Fit::kYes;
    if (!held && !t_io_thread) {
      std::string_view first(static_cast<const char*>(rest[0].data()), rest[0].size());
      std::string_view second(static_cast<const char*>(rest[1].data()), rest[1].size());
      if (WriteNow(first) && WriteNow(second)) return AfterAnswer(keep);
      return Close();
    }
    out->head.assign(static_cast<const char*>(rest[0].data()), rest[0].size());
    out->body.assign(static_cast<const char*>(rest[1].data()), rest[1].size());
    SendRest(std::move(out), keep);
  }

  // Each piece the socket takes gives the client the write idle time again, so an answer of any
  // size goes out to a client that reads, and one that stops reading is cut after that time.
  void SendRest(std::shared_ptr<Outgoing> out, bool keep) {
    Deadline(Options().write_idle_timeout);
    auto pending = out->Pending();
    stream_.async_write_some(pending, [self = shared_from_this(), out = std::move(out), keep](beast::error_code ec,
                                                                                             std::size_t n) mutable {
      if (ec) return self->Close();
      out->sent += n;
      if (out->Done()) return self->AfterAnswer(keep);
      self->SendRest(std::move(out), keep);
    });
  }

  void Send(bhttp::message_generator msg, bool keep) {
    beast::error_code ec;
    while (!msg.is_done()) {
      auto buffers = msg.prepare(ec);
      if (ec) break;
      std::size_t n = stream_.socket().write_some(buffers, ec);
      if (ec) break;
      msg.consume(n);
    }
    if (msg.is_done()) return AfterAnswer(keep);
    if (ec != asio::error::would_block && ec != asio::error::try_again) return Close();
    SendPieces(std::make_shared<bhttp::message_generator>(std::move(msg)), keep);
  }

  // A file's answer a piece at a time, as SendRest sends the rest of one held in memory.
  void SendPieces(std::shared_ptr<bhttp::message_generator> msg, bool keep) {
    beast::error_code ec;
    auto buffers = msg->prepare(ec);
    if (ec) return Close();
    Deadline(Options().write_idle_timeout);
    stream_.async_write_some(buffers, [self = shared_from_this(), msg = std::move(msg), keep](beast::error_code ec,
                                                                                            std::size_t n) mutable {
      if (ec) return self->Close();
      msg->consume(n);
      if (msg->is_done()) return self->AfterAnswer(keep);
      self->SendPieces(std::move(msg), keep);
    });
  }

  // The read tried at once after an answer mostly finds nothing yet; waiting for input instead
  // would cost the reactor a registration change per request, no cheaper than that read.
  void AfterAnswer(bool keep) {
    if (!keep) return Shutdown();
    ReadHeader();
  }

  // The connection leaves this session for good: handshake, then the handler on a worker.
  void TakeOver(WebSocketHandler on_open, UpgradeFailure on_fail) {
    namespace ws = beast::websocket;
    stopped_ = true;  // the stream leaves: the watch must not touch it
    beast::error_code peer_ec;
    tcp::endpoint peer = stream_.socket().remote_endpoint(peer_ec);
    auto impl = std::make_shared<WebSocket::Impl>(ws::stream<beast::tcp_stream>(std::move(stream_)));
    if (!peer_ec) {
      std::string host = peer.address().to_string();
      impl->remote = (peer.address().is_v6() ? "[" + host + "]" : host) + ":" + std::to_string(peer.port());
    }
    impl->ws.set_option(ws::stream_base::timeout{ws::stream_base::none(), ws::stream_base::none(), false});
    auto req = std::make_shared<bhttp::request<bhttp::empty_body>>(std::move(*upgrade_req_));
    Engine::Impl& engine = engine_;
    asio::post(impl->ws.get_executor(), [impl, req, on_open = std::move(on_open), on_fail = std::move(on_fail),
                                          &engine]() mutable {
      impl->ws.async_accept(*req, [impl, req, on_open = std::move(on_open), on_fail = std::move(on_fail),
                                   &engine](beast::error_code ec) mutable {
        log::RequestScope scope;  // what a handshake logs is bounded in rate, as a request's lines are
        if (ec) {
          if (on_fail) on_fail(Error("websocket: " + ec.message()));
          return;
        }
        // Bounds the closing handshake; liveness is the handler's business.
        impl->ws.set_option(ws::stream_base::timeout{std::chrono::seconds(5), ws::stream_base::none(), false});
        engine.pool->Post([impl, on_open = std::move(on_open)] {
          log::RequestScope scope;
          try {
            on_open(std::make_shared<WebSocket>(impl));
          } catch (const std::exception& e) {
            log::Error("http: websocket handler failed: {}", e.what());
          }
        });
      });
    });
  }

  // What was read of the request being refused; never its body.
  Request SeenRequest() const {
    Request r;
    r.peer_ip = peer_ip_;
    r.client_ip = client_ip_.empty() ? peer_ip_ : client_ip_;
    if (!parser_) return r;
    const auto& msg = parser_->get();
    if (client_ip_.empty()) r.client_ip = ClientOf(msg);  // a header that failed: as far as it was read
    r.method = std::string(msg.method_string());
    r.target = std::string(msg.target());
    if (!SplitTarget(r.target, r)) r.path.clear(), r.raw_query.clear();
    for (const auto& f : msg) r.headers.Add(std::string(f.name_string()), std::string(f.value()));
    return r;
  }

  // Tells the refusal handler; its answer, when it gives one.
  std::optional<RefusalAnswer> Tell(RefusalKind kind, std::uint64_t limit) {
    if (!Options().on_refusal) return std::nullopt;
    Request seen = SeenRequest();
    std::optional<std::uint64_t> length;
    if (parser_) {  // as declared, also by a header the parser refused
      std::string_view text = parser_->get()[bhttp::field::content_length];
      std::uint64_t n = 0;
      auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
      if (!text.empty() && ec == std::errc() && end == text.data() + text.size()) length = n;
    }
    return TellWith(kind, limit, seen, length);
  }

  std::optional<RefusalAnswer> TellWith(RefusalKind kind, std::uint64_t limit, const Request& seen,
                                        std::optional<std::uint64_t> length) {
    auto elapsed = header_at_ ? std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - *header_at_)
                              : std::chrono::nanoseconds(0);
    try {
      return Options().on_refusal(Refusal{kind, RefusalStatus(kind), limit, seen, length, elapsed});
    } catch (const std::exception& e) {
      log::Error("http: the refusal handler of {} {} failed: {}", seen.method, seen.path, e.what());
    }
    return std::nullopt;
  }

  // Answers a request that cannot be read and ends the connection.
  void Reject(RefusalKind kind, std::uint64_t limit = 0) {
    reading_body_ = false;
    const int status = RefusalStatus(kind);
    std::optional<RefusalAnswer> answer = Tell(kind, limit);
    parser_.reset();
    body_lease_.Release();
    bhttp::response<bhttp::string_body> res{static_cast<bhttp::status>(status), 11,
                                            answer ? std::move(answer->body) : std::string(StatusText(status))};
    res.set(bhttp::field::content_type, answer ? answer->content_type : "text/plain; charset=utf-8");
    res.set(bhttp::field::date, HttpDate());
    if (status == 503) res.set(bhttp::field::retry_after, "1");
    res.keep_alive(false);
    res.prepare_payload();
    Deadline(Options().write_idle_timeout);
    beast::async_write(stream_, bhttp::message_generator(std::move(res)),
                       [self = shared_from_this()](beast::error_code ec, std::size_t) {
                         if (ec) return self->Close();
                         self->Linger();
                       });
  }

  // Stops sending and reads what the client still sends for a moment, so that closing with
  // unread input does not reset the connection before the client has read the answer.
  void Linger() {
    beast::error_code ec;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
    Deadline(std::chrono::seconds(1));
    Drain();
  }

  void Drain() {
    static constexpr std::size_t kMaxDrain = 64 * 1024 * 1024;
    if (!scratch_) scratch_ = std::make_unique<std::array<char, 16384>>();
    stream_.async_read_some(asio::buffer(*scratch_), [self = shared_from_this()](beast::error_code ec, std::size_t n) {
      self->drained_ += n;
      if (ec || self->drained_ > kMaxDrain) return self->Close();
      self->Drain();
    });
  }

  void Shutdown() {
    beast::error_code ec;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
    Close();
  }

  void Close() {
    stopped_ = true;
    beast::error_code ec;
    stream_.socket().close(ec);
  }

  // One timer per connection stands in for the stream's own timers: those arm and cancel a timer
  // for every read, and each cancel wakes another I/O thread. The time limit of the pending
  // operation (or of the next one) ends at `deadline_`; the timer looks again when it fires.
  using Clock = std::chrono::steady_clock;
  static constexpr Clock::rep kNever = std::numeric_limits<Clock::rep>::max();

  void Deadline(Clock::duration d) { DeadlineAt((Clock::now() + d).time_since_epoch().count()); }
  void DeadlineAt(Clock::rep at) {
    deadline_ = at;
    if (at < watched_until_) {  // the timer would fire too late: set it again on the strand
      asio::post(stream_.get_executor(), [w = weak_from_this()] {
        if (auto self = w.lock()) self->Watch();
      });
    }
  }
  void NoDeadline() { deadline_ = kNever; }

  // On the connection's strand. A lapsed limit closes the socket, which ends the pending
  // operation with an error, as the stream's own timer would.
  void Watch() {
    if (stopped_) return;
    Clock::rep now = Clock::now().time_since_epoch().count();
    Clock::rep next;
    for (;;) {
      Clock::rep d = deadline_;
      if (d <= now) {
        stalled_ = reading_body_.load();
        Close();
        return;
      }
      // Without a limit it looks again after a read time-out's length.
      next = d == kNever ? now + Clock::duration(Options().read_timeout).count() : d;
      watched_until_ = next;
      if (deadline_ >= next) break;  // no shorter limit came meanwhile
    }
    watch_.expires_at(Clock::time_point(Clock::duration(next)));
    watch_.async_wait([w = weak_from_this()](beast::error_code ec) {
      if (ec) return;
      if (auto self = w.lock()) self->Watch();
    });
  }

  Engine::Impl& engine_;
  std::string peer_ip_;
  beast::tcp_stream stream_;
  asio::steady_timer watch_{stream_.get_executor()};
  std::atomic<Clock::rep> deadline_{kNever};
  std::atomic<Clock::rep> watched_until_{kNever};  // when the timer fires next; never: not set
  std::atomic<bool> stopped_{false};
  beast::flat_buffer buffer_;
  std::optional<bhttp::request_parser<bhttp::string_body>> parser_;
  BodyBudget::Lease body_lease_;  // of the body being read
  std::uint64_t body_limit_ = 0;  // of the request's route
  std::string client_ip_;         // of the request being read, once its header is
  std::optional<Clock::time_point> header_at_;
  Clock::rep request_deadline_ = kNever;  // when the whole request must have been read
  bool body_idle_ends_ = false;           // the body's idle time ends before the request's time
  std::atomic<bool> reading_body_{false};
  std::atomic<bool> stalled_{false};  // the time limit ended the body being read
  std::optional<bhttp::request<bhttp::empty_body>> upgrade_req_;  // kept for a websocket handshake
  bool keep_alive_ = false;
  bool stream_keep_ = false;
  bool head_ = false;
  unsigned version_ = 11;
  std::string head_text_;  // the head of the answer being sent
  std::unique_ptr<std::array<char, 16384>> scratch_;
  std::size_t drained_ = 0;
};

}  // namespace

void Engine::Impl::Accept() {
  acceptor->async_accept(asio::make_strand(ioc), [this](beast::error_code ec, tcp::socket socket) {
    if (ec == asio::error::operation_aborted || !acceptor->is_open()) return;
    if (ec) {
      // Out of descriptors and the like: try again shortly instead of spinning.
      accept_retry.emplace(ioc, std::chrono::milliseconds(50));
      accept_retry->async_wait([this](beast::error_code wec) {
        if (!wec) Accept();
      });
      return;
    }
    std::make_shared<Session>(*this, std::move(socket))->Start();
    Accept();
  });
}

Engine::Engine(EngineOptions options) : impl_(std::make_unique<Impl>(options)) {}

Engine::~Engine() {
  Stop();
  impl_->pool.reset();
}

void Engine::Use(Handler middleware) {
  impl_->engine_middleware.push_back(std::move(middleware));
  impl_->RebuildNoRoute();
}

void Engine::Handle(std::string method, std::string path, std::vector<Handler> chain, std::uint64_t body_limit,
                    Lane lane) {
  std::vector<Handler> full = impl_->engine_middleware;
  std::size_t engine_handlers = full.size();
  full.insert(full.end(), std::make_move_iterator(chain.begin()), std::make_move_iterator(chain.end()));
  impl_->router.Add(std::move(method), std::move(path), std::move(full), engine_handlers, body_limit, lane);
  impl_->largest_body_limit = std::max(impl_->largest_body_limit, body_limit);
}

RouterGroup Engine::Group(std::string prefix, std::vector<Handler> middleware) {
  return RouterGroup(this, std::move(prefix), std::move(middleware));
}

void Engine::Static(const std::string& prefix, std::string root, StaticOptions options) {
  std::string mount = prefix.ends_with('/') ? prefix : prefix + "/";
  std::vector<Handler> chain = impl_->engine_middleware;
  std::size_t engine_handlers = chain.size();
  chain.push_back(StaticFolder(mount, std::move(root), options));
  impl_->router.Mount(std::move(mount), std::move(chain), engine_handlers);
}

std::vector<RouteInfo> Engine::Routes() const { return impl_->router.Routes(); }

bool WaitForAnsweredRequests(std::chrono::milliseconds limit) {
  auto until = std::chrono::steady_clock::now() + limit;
  while (g_answering.load(std::memory_order_acquire) != 0) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

void Engine::Serve(Context& c) const {
  impl_->Serve(c, impl_->router.Find(c.Method(), c.Path()));
  Impl::Finish(c);
}

Result<void> Engine::Listen(std::string_view address) {
  std::string addr(address);
  std::size_t colon = address.rfind(':');
  if (colon == std::string_view::npos) return Fail("listen tcp: address " + addr + ": missing port in address");
  std::string host(address.substr(0, colon));
  std::string port(address.substr(colon + 1));
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  else if (host.find(':') != std::string::npos) return Fail("listen tcp: address " + addr + ": too many colons in address");
  unsigned long port_number = 0;
  bool numeric = !port.empty() && port.size() <= 5 && port.find_first_not_of("0123456789") == std::string::npos;
  if (numeric) port_number = std::stoul(port);
  if (!numeric || port_number > 65535) return Fail("listen tcp: address " + addr + ": invalid port");

  std::vector<tcp::endpoint> candidates;
  auto p = static_cast<unsigned short>(port_number);
  if (host.empty()) {
    candidates = {tcp::endpoint(tcp::v6(), p), tcp::endpoint(tcp::v4(), p)};
  } else {
    beast::error_code ec;
    tcp::resolver resolver(impl_->ioc);
    auto results = resolver.resolve(host, port, tcp::resolver::numeric_service, ec);
    if (ec) return Fail("listen tcp " + addr + ": " + ec.message());
    for (const auto& e : results) candidates.push_back(e.endpoint());
  }

  beast::error_code ec;
  for (const auto& ep : candidates) {
    tcp::acceptor a(impl_->ioc);
    a.open(ep.protocol(), ec);
    if (ec) continue;
    beast::error_code ignored;
    a.set_option(asio::socket_base::reuse_address(true), ignored);
    if (host.empty() && ep.protocol() == tcp::v6()) a.set_option(asio::ip::v6_only(false), ignored);
    a.bind(ep, ec);
    if (!ec) a.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) continue;
    impl_->acceptor.emplace(std::move(a));
    return {};
  }
  return Fail("listen tcp " + addr + ": " + ec.message());
}

unsigned Engine::IoThreads() const { return impl_->IoThreads(); }

std::uint64_t Engine::BodyBytesHeld() const { return impl_->bodies.Held(); }
std::size_t Engine::BodyClients() const { return impl_->bodies.Clients(); }
std::uint64_t Engine::BodyShare() const { return impl_->bodies.Share(); }
std::uint64_t Engine::AnswerBytesHeld() const { return impl_->answers.Held(); }
std::size_t Engine::HeavyRunning() const { return impl_->heavy.Running(); }
std::size_t Engine::HeavyWaiting() const { return impl_->heavy.Waiting(); }

int Engine::Port() const {
  if (!impl_->acceptor) return 0;
  beast::error_code ec;
  auto ep = impl_->acceptor->local_endpoint(ec);
  return ec ? 0 : ep.port();
}

void Engine::Run() {
  std::vector<std::thread> helpers;
  {
    std::lock_guard lock(impl_->state);
    if (!impl_->acceptor || impl_->stopped || impl_->pool) return;
    impl_->StartPool();
    asio::post(impl_->ioc, [this] { impl_->Accept(); });
    for (unsigned i = 1; i < impl_->IoThreads(); ++i) helpers.emplace_back([this] { impl_->RunIo(); });
  }
  impl_->RunIo();
  for (auto& t : helpers) t.join();
  impl_->CloseAcceptor();
}

void Engine::Start() {
  std::lock_guard lock(impl_->state);
  if (!impl_->acceptor || impl_->stopped || impl_->pool) return;
  impl_->background = true;
  impl_->StartPool();
  asio::post(impl_->ioc, [this] { impl_->Accept(); });
  for (unsigned i = 0; i < impl_->IoThreads(); ++i) impl_->threads.emplace_back([this] { impl_->RunIo(); });
}

void Engine::Stop() {
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(impl_->state);
    if (impl_->stopped) return;
    impl_->stopped = true;
    threads.swap(impl_->threads);
  }
  impl_->ioc.stop();
  for (auto& t : threads) t.join();
  if (!threads.empty()) impl_->CloseAcceptor();
}

std::string RouterGroup::FullPath(std::string_view relative) const {
  std::string out = prefix_;
  if (!relative.empty()) {
    if (!out.ends_with('/')) out += '/';
    out += relative.starts_with('/') ? relative.substr(1) : relative;
  }
  return out.empty() ? "/" : out;
}

RouterGroup RouterGroup::Group(std::string_view relative, std::vector<Handler> middleware) const {
  std::vector<Handler> chain = middleware_;
  chain.insert(chain.end(), std::make_move_iterator(middleware.begin()), std::make_move_iterator(middleware.end()));
  return RouterGroup(engine_, FullPath(relative), std::move(chain));
}

void RouterGroup::Handle(std::string method, std::string_view relative, Handler handler) const {
  std::vector<Handler> chain = middleware_;
  chain.push_back(std::move(handler));
  engine_->Handle(std::move(method), FullPath(relative), std::move(chain));
}

}  // namespace plindor::http
