#include "plindor/platform/http/session.hpp"

#include "plindor/platform/http/address_key.hpp"
#include "plindor/platform/http/answer_head.hpp"

#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/websocket/rfc6455.hpp>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <cerrno>
#include <optional>

namespace plindor::http {

void Session::OnRequest() {
  auto& msg = parser_->get();
  Request r;
  r.method = std::string(msg.method_string());
  r.target = std::string(msg.target());
  if (r.method.empty() || !SplitTarget(r.target, r)) return Reject(RefusalKind::kMalformed);
  r.headers.Reserve(static_cast<std::size_t>(std::distance(msg.begin(), msg.end())));
  for (const auto& f : msg) r.headers.Add(std::string(f.name_string()), std::string(f.value()));
  r.body = std::move(msg.body());
  upgrade_req_.reset();
  if (beast::websocket::is_upgrade(msg)) {
    // Copied out of the arena: the handshake outlives the parser.
    auto& up = upgrade_req_.emplace();
    up.method_string(msg.method_string());
    up.target(msg.target());
    up.version(msg.version());
    for (const auto& f : msg) up.insert(f.name_string(), f.value());
    if (!CountForwarded()) {
      engine_.CountRefusedForwarded(client_key_);
      return Reject(RefusalKind::kClientConnections, engine_.connections.limits().per_address);
    }
  }
  r.peer_ip = peer_ip_;
  r.client_ip = client_ip_;
  r.client_key = client_key_;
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
  if (route.lane == Lane::kFree) {
    engine_.ServeSafely(*ctx, route);
    AnswerAndFinish(*ctx);
    return;
  }
  if (route.lane == Lane::kCheap) {
    std::function<void()> serve = [self = shared_from_this(), ctx, route] {
      self->Guarded([&] {
        self->engine_.ServeSafely(*ctx, route);
        self->AnswerAndFinish(*ctx);
      });
    };
    if (!engine_.TakeCheapTurn(serve)) return;  // it runs on a worker when a turn ends
    bool helper = false;
    if (IoLane* lane = lane_.lane(); lane && engine_.lanes.EnterChain(*lane, helper)) {
      struct Leave {
        Engine::Impl& engine;
        IoLanes& lanes;
        IoLane& lane;
        bool helper;
        ~Leave() {
          lanes.LeaveChain(lane, helper);
          engine.CheapDone();
        }
      } leave{engine_, engine_.lanes, *lane, helper};
      std::optional<KeptHelperScope> kept;
      if (helper) kept.emplace(engine_.lanes, *lane);
      engine_.ServeSafely(*ctx, route);
      AnswerAndFinish(*ctx);
      return;
    }
    engine_.pool->Post([&engine = engine_, serve = std::move(serve)] {
      serve();
      engine.RunCheapTurns();
    });
    return;
  }
  if (route.lane == Lane::kRanked && Options().ranked_lane) return RunRanked(ctx, std::move(route));
  ClientKey key = engine_.KeyOf(*ctx);
  WatchForClose(ctx);
  auto start = [self = shared_from_this(), ctx, route = std::move(route), id = key.id] {
    self->engine_.pool->Post([self, ctx, route, id] {
      struct Turn {
        FairQueue& queue;
        const std::string& id;
        ~Turn() { queue.Done(id); }
      } turn{self->engine_.heavy, id};
      tasks::WaitWeightScope weight(self->engine_.heavy.Weight(id));
      self->Guarded([&] { self->RunHeavy(*ctx, route); });
    });
  };
  if (engine_.heavy.Submit(key.id, key.signed_in, std::move(start)) == FairQueue::Admit::kFull) RefuseBusy(*ctx);
}

bool Session::CountForwarded() {
  forwarded_.Release();
  const TrustedProxies& trusted = Options().trusted_proxies;
  if (client_ip_ == peer_ip_ || !trusted.Trusts(peer_ip_) || trusted.Trusts(client_ip_)) return true;
  if (client_key_ == AddressKey(peer_ip_)) return true;
  return engine_.connections.TakeForwarded(client_key_, forwarded_) == ConnectionCounts::Fit::kYes;
}

void Session::RunRanked(const std::shared_ptr<Context>& ctx, Router::Match route) {
  WatchForClose(ctx);
  auto self = shared_from_this();
  auto run = [self, ctx, route] { self->Guarded([&] { self->RunHeavy(*ctx, route); }); };
  // The thread whose job took this one's place may be any: the answer goes from this connection's.
  auto refuse = [self, ctx, route] {
    asio::post(self->stream_.get_executor(), [self, ctx, route] {
      self->Guarded([&] {
        ctx->SetLaneRefused();
        self->engine_.ServeSafely(*ctx, route);
        self->AnswerAndFinish(*ctx);
      });
    });
  };
  Options().ranked_lane(*ctx, std::move(run), std::move(refuse));
}

void Session::RunHeavy(Context& c, const Router::Match& route) {
  // The client left while the request waited: nothing is built for it.
  if (c.Cancelled() || LookAtPeer() == Peer::kReset) {
    EndWatch();
    return Close();
  }
  engine_.ServeSafely(c, route);
  AnswerAndFinish(c);
}

// The client's own queue of heavy requests is full: answered at once, the connection lives.
void Session::RefuseBusy(Context& c) {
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

// Past the end of input a read tells no more of a reset: the connection's state does.
Session::Peer Session::LookAtPeer() {
  const int fd = stream_.socket().native_handle();
  char b;
  ssize_t n = ::recv(fd, &b, 1, MSG_PEEK | MSG_DONTWAIT);
  if (n > 0) return Peer::kInput;
  if (n == 0) {
    tcp_info info{};
    socklen_t size = sizeof info;
    if (::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &size) == 0 && info.tcpi_state == TCP_CLOSE)
      return Peer::kReset;
    return Peer::kEnded;
  }
  if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return Peer::kNothing;
  return Peer::kReset;
}

// An end of input that came before the wait began raises no event of its own: the look after
// arming it finds it.
void Session::WatchForClose(const std::shared_ptr<Context>& ctx) {
  watch_ending_.store(false);
  probed_ = false;
  AwaitClose(ctx, tcp::socket::wait_read);
  switch (LookAtPeer()) {
    case Peer::kReset: return ctx->Cancel();
    case Peer::kEnded: return StartProbe(ctx);
    case Peer::kInput:
    case Peer::kNothing: return;
  }
}

void Session::AwaitClose(std::weak_ptr<Context> ctx, tcp::socket::wait_type what) {
  watch_steps_.fetch_add(1, std::memory_order_acq_rel);
  stream_.socket().async_wait(what, [self = shared_from_this(), w = std::move(ctx), what](beast::error_code ec) {
    if (!ec && !self->watch_ending_.load()) {
      try {
        if (auto c = w.lock()) self->OnPeerEvent(c, what);
      } catch (...) {  // the watch ends; the answer's write still tells whether the client is there
      }
    }
    self->WatchStepDone();
  });
}

void Session::OnPeerEvent(const std::shared_ptr<Context>& ctx, tcp::socket::wait_type what) {
  Peer p = LookAtPeer();
  if (p == Peer::kReset) return ctx->Cancel();
  if (what != tcp::socket::wait_read) return;  // the probe's wait ends at any event
  if (p == Peer::kNothing) return AwaitClose(ctx, what);
  if (p == Peer::kEnded) StartProbe(ctx);
}

void Session::StartProbe(const std::shared_ptr<Context>& ctx) {
  if (probed_ || version_ < 11) return;  // an HTTP/1.0 client may be sent no interim answer
  probed_ = true;
  if (!Probe()) return ctx->Cancel();
  AwaitClose(ctx, tcp::socket::wait_error);
  // A reset that came before the wait began raises no event of its own either.
  if (LookAtPeer() == Peer::kReset) ctx->Cancel();
}

namespace {
constexpr std::string_view kProbe = "HTTP/1.1 100 Continue\r\n\r\n";
}  // namespace

bool Session::Probe() {
  probe_sent_ = 0;
  ssize_t n = ::send(stream_.socket().native_handle(), kProbe.data(), kProbe.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
  if (n < 0) {
    probe_sent_ = kNoProbe;
    // A client that does not read is not told apart here: its answer's write tells.
    return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
  }
  probe_sent_ = static_cast<std::size_t>(n) == kProbe.size() ? kNoProbe : static_cast<std::size_t>(n);
  return true;
}

bool Session::FinishProbe() {
  if (probe_sent_ == kNoProbe) return true;
  std::size_t sent = std::exchange(probe_sent_, kNoProbe);
  return WriteNow(kProbe.substr(sent));
}

void Session::WatchStepDone() {
  if (watch_steps_.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  std::lock_guard lock(watch_mu_);
  watch_ended_.notify_all();
}

void Session::EndWatch() {
  watch_ending_.store(true);
  if (watch_steps_.load(std::memory_order_acquire) == 0) return;
  auto executor = stream_.get_executor();  // the strand lives in it: keep it while asking
  auto* strand = executor.target<asio::strand<asio::io_context::executor_type>>();
  if (strand && strand->running_in_this_thread()) {
    beast::error_code ec;
    stream_.socket().cancel(ec);
    return;
  }
  watch_steps_.fetch_add(1, std::memory_order_acq_rel);
  asio::post(stream_.get_executor(), [self = shared_from_this()] {
    beast::error_code ec;
    self->stream_.socket().cancel(ec);
    self->WatchStepDone();
  });
  // A stopped I/O context runs the cancel no more, and then no other thread touches the socket.
  std::unique_lock lock(watch_mu_);
  while (watch_steps_.load(std::memory_order_acquire) != 0 && !(lane_.lane() && lane_.lane()->ioc.stopped()))
    watch_ended_.wait_for(lock, std::chrono::milliseconds(50));
}

void Session::AnswerAndFinish(Context& c) {
  Write(c);
  Engine::Impl::Finish(c);
  // The trims follow one another a pause apart, so what the context frees after this is in time.
  if (c.ResponseBody().size() >= kReturnMemoryAfter || c.StreamedLength() >= kReturnMemoryAfter)
    engine_.memory.Ask();
}

}  // namespace plindor::http
