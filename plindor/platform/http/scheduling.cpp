#include "plindor/platform/http/session.hpp"

#include "plindor/platform/http/answer_head.hpp"

#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/websocket/rfc6455.hpp>

#include <sys/socket.h>

#include <cerrno>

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
    bool helper = false;
    if (IoLane* lane = lane_.lane(); lane && engine_.lanes.EnterChain(*lane, helper)) {
      struct Leave {
        IoLanes& lanes;
        IoLane& lane;
        bool helper;
        ~Leave() { lanes.LeaveChain(lane, helper); }
      } leave{engine_.lanes, *lane, helper};
      engine_.ServeSafely(*ctx, route);
      AnswerAndFinish(*ctx);
      return;
    }
    engine_.pool->Post([self = shared_from_this(), ctx, route = std::move(route)] {
      self->Guarded([&] {
        self->engine_.ServeSafely(*ctx, route);
        self->AnswerAndFinish(*ctx);
      });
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
      self->Guarded([&] { self->RunHeavy(*ctx, route); });
    });
  };
  if (engine_.heavy.Submit(key.id, key.signed_in, std::move(start)) == FairQueue::Admit::kFull) RefuseBusy(*ctx);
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
  if (c.Cancelled() || PeerGone()) {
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

// The peer closed or reset the connection; input still unread (a next request) says it has not.
bool Session::PeerGone() {
  char b;
  ssize_t n = ::recv(stream_.socket().native_handle(), &b, 1, MSG_PEEK | MSG_DONTWAIT);
  return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
}

// While a heavy request waits or runs no read of this connection is pending, so its close
// would go unseen: a wait for input sees it, and the request's work stops. Input that is a
// next request (pipelined) shows the client is still there.
void Session::WatchForClose(const std::shared_ptr<Context>& ctx) {
  watch_steps_.fetch_add(1, std::memory_order_acq_rel);
  stream_.socket().async_wait(tcp::socket::wait_read,
                              [self = shared_from_this(), w = std::weak_ptr<Context>(ctx)](beast::error_code ec) {
                                if (!ec) {
                                  auto c = w.lock();
                                  if (c && self->PeerGone()) c->Cancel();
                                }
                                self->WatchStepDone();
                              });
}

void Session::WatchStepDone() {
  if (watch_steps_.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  std::lock_guard lock(watch_mu_);
  watch_ended_.notify_all();
}

void Session::EndWatch() {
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

// Counted from before the answer goes out until its after-answer work is done, so that a
// shutdown can wait for the trace of every request a client saw answered.
void Session::AnswerAndFinish(Context& c) {
  g_answering.fetch_add(1, std::memory_order_acq_rel);
  Write(c);
  Engine::Impl::Finish(c);
  g_answering.fetch_sub(1, std::memory_order_acq_rel);
  // The trims follow one another a pause apart, so what the context frees after this is in time.
  if (c.ResponseBody().size() >= kReturnMemoryAfter || c.StreamedLength() >= kReturnMemoryAfter)
    engine_.memory.Ask();
}

}  // namespace plindor::http
