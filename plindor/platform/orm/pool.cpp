#include "plindor/platform/log/log.hpp"
#include "plindor/platform/orm/connection.hpp"
#include "plindor/platform/orm/sql_log.hpp"
#include "plindor/platform/tasks/admission.hpp"
#include "plindor/platform/tasks/blocking.hpp"
#include "plindor/platform/tasks/peer_bound.hpp"
#include "plindor/platform/tasks/wait_class.hpp"


#include <algorithm>
#include <array>
#include <atomic>
#include <climits>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <vector>

namespace plindor::orm {

// The connections to one server: handed out one task at a time, created on demand up to
// max_open, kept idle up to max_idle. A connection beyond max_idle is closed once it has been
// idle for a second, not at once: under bursty load closing it at once makes a later statement
// pay for a new connection (and its prepared statements) again and again. Request chains of each
// kind hold at most their bound of connections (PoolOptions), so that a stalled server holds no
// more of the engine's threads. A busy pool is waited for, a stalled one is not: a chain finding
// no place waits while places come back and statements are answered, and only a full set of
// waiters or a pool that made no progress for the stall time is answered busy at once. A place
// that comes free goes to the waiting chain that ranks first: cheap chains before the others,
// then by when it came, a heavy chain later by its client's weight (tasks::WaitWeight), so that
// small pages go ahead of large ones without a large one ever waiting past kMostWeight for being
// outranked.
// The lock guards only the lists and counts, never I/O.
class Pool {
 public:
  Pool(Dsn dsn, PoolOptions options, std::chrono::seconds zone)
      : dsn_(std::move(dsn)), options_(std::move(options)), zone_(zone) {}

  // `check` false skips the look at whether the server closed an idle connection (a system call):
  // for a statement that is safe to send again on a fresh connection when it was lost.
  Result<std::unique_ptr<Connection>> Acquire(const Context* context, bool check = true);
  void Release(std::unique_ptr<Connection> conn);

  // Runs a statement on a pooled connection, with one resend on a fresh connection when the
  // first was lost at once (LostAtOnce) before the statement reached the server, or the statement
  // is a read.
  Result<Outcome> Run(const Request& request);
  // Whether a connection lost `elapsed` after its statement began was found closed (the server
  // closed it while idle, or restarted), which shows within moments, rather than given up after
  // a wait: only then is there time for a resend, so that a statement never waits its read
  // time-out twice (a prepare that got no answer reaches no execute, yet waited as long).
  bool LostAtOnce(std::chrono::steady_clock::duration elapsed) const;
  // Runs a statement on a connection the caller holds; logs and counts it.
  // `sent`, when given, tells whether the statement may have reached the server.
  Result<Outcome> RunOn(Connection& conn, const Request& request, bool* sent = nullptr);

  const PoolOptions& options() const { return options_; }
  std::uint64_t sent() const { return sent_.load(std::memory_order_relaxed); }
  std::size_t acquiring() {
    std::lock_guard lock(mu_);
    return in_acquire_.size();
  }

 private:
  void Log(const Request& request, std::chrono::steady_clock::duration elapsed, const Result<Outcome>& result);

  // A chain in Acquire, from its start to its return.
  struct Waiter {
    tasks::WaitClass kind;
    std::chrono::steady_clock::time_point rank;  // the earlier, the sooner its turn
    std::uint64_t arrival;
    // Woken alone, when it is the chain that a place given back lets in: waking every waiter at
    // each release would have them all take the lock and rank themselves, many times a request.
    std::condition_variable turn;
    bool sleeping = false;
  };
  int BoundOf(tasks::WaitClass kind) const;
  int WaitingBoundOf(tasks::WaitClass kind) const;
  // A place taken or given back, or a statement answered: the pool is not stalled.
  void Progressed() {
    progress_.store(std::chrono::steady_clock::now().time_since_epoch().count(), std::memory_order_relaxed);
  }
  std::chrono::steady_clock::time_point LastProgress() const {
    return std::chrono::steady_clock::time_point(
        std::chrono::steady_clock::duration(progress_.load(std::memory_order_relaxed)));
  }
  bool HasRoom(tasks::WaitClass kind) const;  // under mu_
  // Whether `me` may take a place now: its kind holds less than its bound and no chain ranked
  // ahead of it could take one. Under mu_.
  bool MayTake(const Waiter& me) const;
  // Wakes the chain ranked first among those whose kind has room, once a place may be free; the
  // chain that takes it wakes the next as it leaves. Under mu_.
  void WakeNext();

  const Dsn dsn_;
  const PoolOptions options_;
  const std::chrono::seconds zone_;
  std::atomic<std::uint64_t> sent_{0};
  std::atomic<std::chrono::steady_clock::rep> progress_{std::chrono::steady_clock::now().time_since_epoch().count()};

  std::mutex mu_;
  struct Idle {
    std::unique_ptr<Connection> conn;
    std::chrono::steady_clock::time_point since;
  };
  static constexpr std::chrono::seconds kSurplusGrace{1};
  std::vector<Idle> idle_;                         // most recently used last
  int open_ = 0;                                   // idle and handed out
  int waiters_ = 0;                                // tasks waiting in Acquire for a connection
  std::array<int, 3> placed_{};                    // connections handed out, by the kind of task
  std::array<int, 3> waiting_{};                   // chains that found no place, by kind
  std::vector<Waiter*> in_acquire_;                // every chain in Acquire, in no order
  std::uint64_t arrivals_ = 0;
};

namespace {

// The connection each thread last gave back, per pool: taking it again keeps a thread on one
// socket and its warm buffers instead of hopping between connections. Only a hint: it is used
// when that connection is idle in that pool.
struct LastUsed {
  const Pool* pool;
  const Connection* conn;
};
thread_local LastUsed last_used[8];
thread_local unsigned last_used_next = 0;

const Connection* HintFor(const Pool* pool) {
  for (const LastUsed& l : last_used)
    if (l.pool == pool) return l.conn;
  return nullptr;
}

void Remember(const Pool* pool, const Connection* conn) {
  for (LastUsed& l : last_used)
    if (l.pool == pool) {
      l.conn = conn;
      return;
    }
  last_used[last_used_next++ % std::size(last_used)] = {pool, conn};
}

int Kind(tasks::WaitClass c) { return static_cast<int>(c); }

constexpr std::string_view kPeer = "数据库";

// A heavy chain's weight counts up to this: one that has waited that long goes ahead of any that
// comes after it, however light.
constexpr std::chrono::milliseconds kMostWeight{1000};

}  // namespace

int Pool::BoundOf(tasks::WaitClass kind) const {
  if (kind == tasks::WaitClass::kCheap) return options_.max_cheap_held;
  if (kind == tasks::WaitClass::kHeavy) return options_.max_heavy_held;
  return INT_MAX;
}

int Pool::WaitingBoundOf(tasks::WaitClass kind) const {
  if (kind == tasks::WaitClass::kCheap) return tasks::WaitingBound(kind, options_.max_cheap_held, options_.max_cheap_waiting);
  if (kind == tasks::WaitClass::kHeavy) return tasks::WaitingBound(kind, options_.max_heavy_held, options_.max_heavy_waiting);
  return INT_MAX;
}

bool Pool::HasRoom(tasks::WaitClass kind) const {
  return placed_[static_cast<std::size_t>(Kind(kind))] < BoundOf(kind);
}

namespace {

// Whether chain `a` goes before chain `b`. A cheap chain holds a thread every connection needs:
// it goes ahead of every other kind.
template <class W>
bool Ahead(const W& a, const W& b) {
  const bool a_cheap = a.kind == tasks::WaitClass::kCheap, b_cheap = b.kind == tasks::WaitClass::kCheap;
  if (a_cheap != b_cheap) return a_cheap;
  return a.rank < b.rank || (a.rank == b.rank && a.arrival < b.arrival);
}

}  // namespace

bool Pool::MayTake(const Waiter& me) const {
  if (!HasRoom(me.kind)) return false;
  for (const Waiter* w : in_acquire_) {
    if (w != &me && Ahead(*w, me) && HasRoom(w->kind)) return false;
  }
  return true;
}

void Pool::WakeNext() {
  Waiter* first = nullptr;
  for (Waiter* w : in_acquire_) {
    if (HasRoom(w->kind) && (!first || Ahead(*w, *first))) first = w;
  }
  // One that is not asleep looks for itself before it sleeps.
  if (first && first->sleeping) first->turn.notify_one();
}

Result<std::unique_ptr<Connection>> Pool::Acquire(const Context* context, bool check) {
  using Clock = std::chrono::steady_clock;
  tasks::BeforeBlocking();  // a wait for a place, then a statement
  const Connection* hint = HintFor(this);
  // A request's chain waits for a place while the pool makes progress, up to its deadline (its
  // context's, else its kind's wait); only so many of its kind hold connections at once.
  const tasks::WaitClass kind = tasks::CurrentWaitClass();
  const bool request = kind != tasks::WaitClass::kBackground;
  const Clock::time_point came = Clock::now();
  std::optional<Clock::time_point> give_up;
  Clock::duration weight{0};
  if (request) {
    give_up = came + (kind == tasks::WaitClass::kCheap ? options_.cheap_place_wait : options_.heavy_place_wait);
    if (context)
      if (auto d = context->deadline()) give_up = *d;
  }
  if (kind == tasks::WaitClass::kHeavy)
    weight = std::clamp<Clock::duration>(tasks::CurrentWaitWeight(), Clock::duration(0), kMostWeight);
  int& placed = placed_[static_cast<std::size_t>(Kind(kind))];
  int& waiting = waiting_[static_cast<std::size_t>(Kind(kind))];
  std::unique_lock lock(mu_);
  Waiter me{kind, came + weight, arrivals_++};
  in_acquire_.push_back(&me);
  bool counted = false;  // among the kind's waiting chains
  // Gone from the chains in Acquire however it returns; those it held back look again while a
  // connection is left for them.
  struct Leave {
    Pool& pool;
    const Waiter& me;
    int& waiting;
    const bool& counted;
    ~Leave() {
      std::erase(pool.in_acquire_, &me);
      if (counted) --waiting;
      bool left = !pool.idle_.empty() || pool.open_ < pool.options_.max_open;
      if (pool.waiters_ > 0 && left) pool.WakeNext();
    }
  } leave{*this, me, waiting, counted};
  for (;;) {
    while (MayTake(me) && !idle_.empty()) {
      auto pick = idle_.end() - 1;
      if (hint)
        for (auto it = idle_.begin(); it != idle_.end(); ++it)
          if (it->conn.get() == hint) pick = it;
      std::unique_ptr<Connection> conn = std::move(pick->conn);
      idle_.erase(pick);
      ++placed;
      lock.unlock();
      bool expired = Clock::now() - conn->opened() >= options_.max_lifetime;
      if (!expired && (!check || conn->Alive())) {
        conn->place = Kind(kind);
        Progressed();
        lock.lock();  // for leaving
        return conn;
      }
      conn.reset();  // closed outside the lock
      lock.lock();
      --placed;
      --open_;
    }
    if (MayTake(me) && open_ < options_.max_open) {
      ++open_;
      ++placed;
      lock.unlock();
      auto conn = Connection::Open(dsn_, options_, zone_);
      lock.lock();
      if (!conn) {
        --open_;
        --placed;
      } else {
        (*conn)->place = Kind(kind);
        Progressed();
      }
      return conn;
    }
    // Every connection is in use, this kind holds its bound, or a chain ranked ahead takes the
    // place: wait for one while the pool makes progress, as long as the deadline allows.
    const Clock::time_point now = Clock::now();
    auto until = now + std::chrono::milliseconds(50);  // a cancelled context is seen within it
    if (context) {
      if (std::string done = context->Done(); !done.empty()) return Fail(done);
      if (auto d = context->deadline(); d && *d < until) until = *d;
    }
    if (request) {
      if (!counted) {
        const int bound = WaitingBoundOf(kind);
        if (waiting >= bound) return Fail(tasks::PeerBusyText(kPeer, bound), kPoolBusyCode);
        ++waiting;
        counted = true;
      }
      const Clock::time_point moved = LastProgress();
      if (now - moved >= options_.stall_time) return Fail(tasks::PeerStallText(kPeer, options_.stall_time), kPoolBusyCode);
      if (now >= *give_up)
        return Fail(tasks::PeerWaitText(kPeer, std::chrono::ceil<std::chrono::milliseconds>(now - came)), kPoolBusyCode);
      until = std::min({until, *give_up, moved + options_.stall_time});
    }
    ++waiters_;
    me.sleeping = true;
    if (context || request) me.turn.wait_until(lock, until);
    else me.turn.wait(lock);
    me.sleeping = false;
    --waiters_;
  }
}

void Pool::Release(std::unique_ptr<Connection> conn) {
  std::vector<std::unique_ptr<Connection>> close;  // closed outside the lock
  {
    std::lock_guard lock(mu_);
    auto now = std::chrono::steady_clock::now();
    --placed_[static_cast<std::size_t>(conn->place)];
    if (!conn->broken()) Progressed();
    if (conn->broken()) {
      close.push_back(std::move(conn));
      --open_;
    } else {
      Remember(this, conn.get());
      idle_.push_back(Idle{std::move(conn), now});
    }
    // The least recently used idle connections beyond the limit, once their grace is over.
    std::size_t surplus = 0;
    while (surplus + static_cast<std::size_t>(std::max(options_.max_idle, 0)) < idle_.size() && now - idle_[surplus].since >= kSurplusGrace) ++surplus;
    for (std::size_t i = 0; i < surplus; ++i) close.push_back(std::move(idle_[i].conn));
    idle_.erase(idle_.begin(), idle_.begin() + static_cast<std::ptrdiff_t>(surplus));
    open_ -= static_cast<int>(surplus);
    // A waiter of another kind than the one a place came back to may be the one it lets in.
    if (waiters_ > 0) WakeNext();
  }
}

Result<Outcome> Pool::RunOn(Connection& conn, const Request& request, bool* was_sent) {
  bool sent = false;
  sent_.fetch_add(1, std::memory_order_relaxed);
  bool log = request.debug || options_.log_sql;
  auto start = log ? std::chrono::steady_clock::now() : std::chrono::steady_clock::time_point();
  Result<Outcome> r = conn.Run(request.sql, request.args, request.on_row, sent);
  if (r || !conn.broken()) Progressed();  // the server answered
  if (log) Log(request, std::chrono::steady_clock::now() - start, r);
  if (was_sent) *was_sent = sent;
  return r;
}

bool Pool::LostAtOnce(std::chrono::steady_clock::duration elapsed) const {
  using Duration = std::chrono::steady_clock::duration;
  constexpr Duration kAtOnce = std::chrono::seconds(1);
  const bool bounded = options_.read_timeout.count() > 0;  // 0: the connector's own, none
  return elapsed < (bounded ? std::min<Duration>(kAtOnce, options_.read_timeout) : kAtOnce);
}

Result<Outcome> Pool::Run(const Request& request) {
  for (int attempt = 0;; ++attempt) {
    // A read lost on a closed connection is sent again, on a connection that is checked.
    auto conn = Acquire(request.context, attempt > 0 || !request.read);
    if (!conn) return std::unexpected(conn.error());
    bool sent = false;
    auto start = std::chrono::steady_clock::now();
    Result<Outcome> r = RunOn(**conn, request, &sent);
    bool lost_at_once = !r && (*conn)->broken() && LostAtOnce(std::chrono::steady_clock::now() - start);
    Release(std::move(*conn));
    // A sink may already hold rows of a streamed read: running it again would repeat them.
    bool streamed = sent && request.on_row;
    if (lost_at_once && attempt == 0 && (!sent || (request.read && !streamed))) continue;
    return r;
  }
}

void Pool::Log(const Request& request, std::chrono::steady_clock::duration elapsed, const Result<Outcome>& result) {
  std::int64_t rows = 0;
  if (result) rows = result->rows.width() ? static_cast<std::int64_t>(result->row_count) : result->affected;
  LogStatement(request.caller, request.sql, request.args, zone_, elapsed,
               result ? std::string_view() : std::string_view(result.error().message), !result, rows);
}

struct Handle::State {
  Dsn dsn;
  std::chrono::seconds zone;
  std::shared_ptr<Pool> primary;
  std::shared_ptr<Pool> replica;  // written once while the handle is set up, before sharing
};

Handle::Handle(std::unique_ptr<State> state) : state_(std::move(state)) {}
Handle::~Handle() = default;

const Dsn& Handle::dsn() const { return state_->dsn; }
std::size_t Handle::chains_acquiring() const { return state_->primary->acquiring(); }
bool Handle::has_replica() const { return state_->replica != nullptr; }
std::chrono::seconds Handle::zone() const { return state_->zone; }
std::uint64_t Handle::statements_sent() const {
  return state_->primary->sent() + (state_->replica ? state_->replica->sent() : 0);
}

Result<Outcome> Handle::Run(const Request& request) {
  if (request.context)
    if (std::string done = request.context->Done(); !done.empty()) return Fail(done);
  Pool* pool = state_->primary.get();
  if (state_->replica && (request.route == Route::Replica || (request.route == Route::Auto && request.read)))
    pool = state_->replica.get();
  return pool->Run(request);
}

Result<TransactionPtr> Handle::Begin(const Context& context) {
  if (std::string done = context.Done(); !done.empty()) return Fail(done);
  for (int attempt = 0;; ++attempt) {
    auto conn = state_->primary->Acquire(&context);
    if (!conn) return std::unexpected(conn.error());
    auto start = std::chrono::steady_clock::now();
    if (auto r = (*conn)->Command("START TRANSACTION"); !r) {
      bool lost = (*conn)->broken() && state_->primary->LostAtOnce(std::chrono::steady_clock::now() - start);
      state_->primary->Release(std::move(*conn));
      if (lost && attempt == 0) continue;  // nothing ran yet: safe on a fresh connection
      return std::unexpected(r.error());
    }
    return TransactionPtr(new Transaction(state_->primary, std::move(*conn)));
  }
}

Transaction::Transaction(std::shared_ptr<Pool> pool, std::unique_ptr<Connection> conn)
    : pool_(std::move(pool)), conn_(std::move(conn)) {}

Transaction::~Transaction() {
  if (conn_) (void)Finish("ROLLBACK");
}

bool Transaction::logs_sql() const { return pool_->options().log_sql; }
bool Handle::logs_sql() const { return state_->primary->options().log_sql; }

Result<Outcome> Transaction::Run(const Request& request) {
  if (!conn_) return Fail("sql: transaction has already been committed or rolled back");
  if (request.context)
    if (std::string done = request.context->Done(); !done.empty()) return Fail(done);
  return pool_->RunOn(*conn_, request);
}

Result<void> Transaction::Finish(std::string_view sql, const Request* after) {
  if (!conn_) return Fail("sql: transaction has already been committed or rolled back");
  auto r = conn_->Command(sql);
  if (after) {
    if (auto a = pool_->RunOn(*conn_, *after); !a) {
      conn_->Discard();
      if (r) r = std::unexpected(a.error());
    }
  }
  pool_->Release(std::move(conn_));
  return r;
}

Result<void> Transaction::Commit() { return Finish("COMMIT"); }
Result<void> Transaction::Rollback() { return Finish("ROLLBACK"); }
Result<void> Transaction::Commit(const Request& after) { return Finish("COMMIT", &after); }
Result<void> Transaction::Rollback(const Request& after) { return Finish("ROLLBACK", &after); }

namespace {

// DATETIME values are wall-clock readings in +08:00 unless the DSN asks for UTC.
std::chrono::seconds ZoneOf(const Dsn& dsn) {
  return (dsn.loc.empty() || dsn.loc == "UTC") ? std::chrono::seconds(0) : Time::kChinaOffset;
}

Result<std::shared_ptr<Pool>> OpenPool(std::string_view text, const PoolOptions& options, Dsn* parsed) {
  if (text.empty()) return Fail("empty DSN");
  auto dsn = ParseDsn(text);
  if (!dsn) return std::unexpected(dsn.error());
  auto pool = std::make_shared<Pool>(*dsn, options, ZoneOf(*dsn));
  // One connection proves the DSN; it stays in the pool.
  auto conn = pool->Acquire(nullptr);
  if (!conn) return std::unexpected(conn.error());
  pool->Release(std::move(*conn));
  if (parsed) *parsed = std::move(*dsn);
  return pool;
}

}  // namespace

Result<HandlePtr> Open(std::string_view dsn, const PoolOptions& options) {
  auto state = std::make_unique<Handle::State>();
  auto pool = OpenPool(dsn, options, &state->dsn);
  if (!pool) return std::unexpected(pool.error());
  state->primary = std::move(*pool);
  state->zone = ZoneOf(state->dsn);
  return HandlePtr(new Handle(std::move(state)));
}

Result<void> AttachReplica(Handle& handle, std::string_view dsn, const PoolOptions& options) {
  auto pool = OpenPool(dsn, options, nullptr);
  if (!pool) return std::unexpected(pool.error());
  handle.state_->replica = std::move(*pool);
  return {};
}

}  // namespace plindor::orm
