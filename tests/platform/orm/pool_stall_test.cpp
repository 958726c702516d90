// A database held by a lock costs only the tasks that wait on it: each kind of request task holds at
// most its bound of the pool's connections, the rest wait while the pool makes progress and are
// answered busy once it has made none for the stall time or as many wait already, and every
// statement ends by the lock wait or the read time-out.
#include "plindor/platform/orm/db.hpp"
#include "plindor/platform/orm/exec.hpp"
#include "plindor/platform/orm/handle.hpp"
#include "plindor/platform/tasks/admission.hpp"
#include "plindor/platform/tasks/wait_class.hpp"
#include "tests/support/services.hpp"
#include "tests/support/tcp_proxy.hpp"
#include "tests/support/wait.hpp"

#include <gtest/gtest.h>
#include <mysql.h>

#include <chrono>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace plindor::orm {
namespace {
namespace stall {  // the file shares its unit with the pool's other tests

using namespace std::chrono_literals;
using testsupport::TempDatabase;
using tasks::WaitClass;

Result<Outcome> Read(Handle& h, std::string_view sql, WaitClass kind = WaitClass::kBackground) {
  tasks::WaitClassScope scope(kind);
  Request r;
  r.sql = sql;
  r.read = true;
  return h.Run(r);
}

std::int64_t FirstInt(const Outcome& o) {
  const Cell& c = o.rows.at(0, 0);
  if (auto u = std::get_if<std::uint64_t>(&c)) return static_cast<std::int64_t>(*u);
  return std::get<std::int64_t>(c);
}

// `LOCK TABLES ... WRITE` held by a session of its own until the object goes.
class TableLock {
 public:
  TableLock(const std::string& database, const std::string& table) : conn_(mysql_init(nullptr)) {
    bool ok = mysql_real_connect(conn_, std::string(testsupport::kMysqlHost).c_str(),
                                 std::string(testsupport::kMysqlUser).c_str(),
                                 std::string(testsupport::kMysqlPassword).c_str(), database.c_str(),
                                 testsupport::kMysqlPort, nullptr, 0) != nullptr;
    std::string sql = "LOCK TABLES `" + table + "` WRITE";
    if (ok) ok = mysql_real_query(conn_, sql.data(), sql.size()) == 0;
    EXPECT_TRUE(ok) << mysql_error(conn_);
  }
  ~TableLock() { mysql_close(conn_); }  // the server unlocks as the session ends
  void Unlock() { EXPECT_EQ(mysql_query(conn_, "UNLOCK TABLES"), 0) << mysql_error(conn_); }

 private:
  MYSQL* conn_;
};

class PoolStall : public ::testing::Test {
 protected:
  PoolStall() {
    auto w = Open(db_.dsn());
    EXPECT_TRUE(w) << w.error().message;
    if (w) watch_ = *w;
    EXPECT_TRUE(testsupport::MysqlExec("CREATE TABLE `" + db_.name() + "`.t (id INT); INSERT INTO `" + db_.name() +
                                       "`.t VALUES (1); CREATE TABLE `" + db_.name() + "`.u (id INT); INSERT INTO `" +
                                       db_.name() + "`.u VALUES (2)"));
  }

  // Sessions of this database waiting for a table's lock, as the server lists them.
  std::int64_t Waiting() {
    auto r = Read(*watch_, "SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE DB = '" + db_.name() +
                               "' AND STATE LIKE 'Waiting for table%'");
    return r ? FirstInt(*r) : -1;
  }
  bool AwaitWaiting(std::int64_t n) {
    for (auto until = std::chrono::steady_clock::now() + 30s; std::chrono::steady_clock::now() < until;) {
      if (Waiting() == n) return true;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }

  TempDatabase db_{"stall"};
  HandlePtr watch_;
};

TEST_F(PoolStall, EachKindHoldsOnlyItsBoundAndTheRestAreAnsweredBusy) {
  PoolOptions o;
  o.max_open = 8;
  o.max_cheap_held = 2;
  o.max_heavy_held = 3;
  o.stall_time = 200ms;
  o.lock_wait_timeout = 60s;  // only the unlock ends the waits here
  o.read_timeout = 90s;
  auto opened = Open(db_.dsn(), o);
  ASSERT_TRUE(opened) << opened.error().message;
  Handle& h = **opened;

  TableLock lock(db_.name(), "t");
  std::vector<std::future<Result<Outcome>>> waiting;
  for (WaitClass kind : {WaitClass::kCheap, WaitClass::kCheap, WaitClass::kHeavy, WaitClass::kHeavy, WaitClass::kHeavy})
    waiting.push_back(std::async(std::launch::async, [&h, kind] { return Read(h, "SELECT id FROM t", kind); }));
  ASSERT_TRUE(AwaitWaiting(5));

  struct Case {
    const char* what;
    WaitClass kind;
    const char* sql;
    bool busy;
  };
  for (const Case& c : {
           Case{"a cheap read of the locked table", WaitClass::kCheap, "SELECT id FROM t", true},
           Case{"a cheap read of another table: the pool's bound, not the table's", WaitClass::kCheap,
                "SELECT id FROM u", true},
           Case{"a heavy read past its bound", WaitClass::kHeavy, "SELECT id FROM u", true},
           Case{"work outside a request, with connections left", WaitClass::kBackground, "SELECT id FROM u", false},
       }) {
    SCOPED_TRACE(c.what);
    auto r = Read(h, c.sql, c.kind);
    if (c.busy) {
      ASSERT_FALSE(r);
      EXPECT_TRUE(IsPoolBusy(r.error())) << r.error().message;
      EXPECT_EQ(r.error().message, "服务器繁忙：数据库已0.2秒没有应答，请稍后重试");
    } else {
      ASSERT_TRUE(r) << r.error().message;
      EXPECT_EQ(FirstInt(*r), 2);
    }
  }
  EXPECT_EQ(Waiting(), 5) << "the waiting reads still wait";

  lock.Unlock();
  for (auto& w : waiting) {
    auto r = w.get();
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(FirstInt(*r), 1);
  }
  // The places came back with the connections.
  for (WaitClass kind : {WaitClass::kCheap, WaitClass::kHeavy}) {
    auto r = Read(h, "SELECT id FROM t", kind);
    ASSERT_TRUE(r) << r.error().message;
  }
}

// A busy pool is waited for: chains past their kind's places get them as statements end in turn,
// none answered busy, however short the statements' turns.
TEST_F(PoolStall, ChainsPastTheirPlacesWaitWhileThePoolMakesProgress) {
  for (WaitClass kind : {WaitClass::kCheap, WaitClass::kHeavy}) {
    SCOPED_TRACE(static_cast<int>(kind));
    PoolOptions o;
    o.max_open = 4;
    o.max_cheap_held = o.max_heavy_held = 2;
    o.max_cheap_waiting = o.max_heavy_waiting = 8;
    o.stall_time = 60s;
    auto opened = Open(db_.dsn(), o);
    ASSERT_TRUE(opened) << opened.error().message;
    Handle& h = **opened;
    std::vector<std::future<std::vector<Result<Outcome>>>> chains;
    for (int i = 0; i < 8; ++i)
      chains.push_back(std::async(std::launch::async, [&h, kind] {
        std::vector<Result<Outcome>> out;
        for (int n = 0; n < 3; ++n) out.push_back(Read(h, "SELECT SLEEP(0.05)", kind));
        return out;
      }));
    for (auto& chain : chains)
      for (const auto& r : chain.get()) EXPECT_TRUE(r) << r.error().message;
  }
}

// A stalled pool (its places held, nothing answered) refuses the chains waiting once the stall
// time has passed and every later one at once; while it is not stalled, a chain past a full set
// of waiters is refused at once and the waiters get their places when it moves again.
TEST_F(PoolStall, AStalledPoolOrAFullSetOfWaitersIsAnsweredBusy) {
  struct Case {
    const char* what;
    std::chrono::milliseconds stall;
    int waiters;   // chains that wait for the stuck one
    const char* busy;  // the answer to one more
  };
  for (const Case& c : {
           Case{"stalled", 300ms, 0, "服务器繁忙：数据库已0.3秒没有应答，请稍后重试"},
           Case{"a full set of waiters", 60s, 1, "服务器繁忙：等待数据库的请求已达上限1个，请稍后重试"},
       }) {
    SCOPED_TRACE(c.what);
    PoolOptions o;
    o.max_open = 4;
    o.max_heavy_held = 1;
    o.max_heavy_waiting = 1;
    o.stall_time = c.stall;
    o.lock_wait_timeout = 60s;  // only the unlock ends the waits here
    o.read_timeout = 90s;
    auto opened = Open(db_.dsn(), o);
    ASSERT_TRUE(opened) << opened.error().message;
    Handle& h = **opened;

    TableLock lock(db_.name(), "t");
    auto stuck = std::async(std::launch::async, [&h] { return Read(h, "SELECT id FROM t", WaitClass::kHeavy); });
    ASSERT_TRUE(AwaitWaiting(1));
    std::vector<std::future<Result<Outcome>>> waiting;
    for (int i = 0; i < c.waiters; ++i) {
      waiting.push_back(std::async(std::launch::async, [&h] { return Read(h, "SELECT id FROM u", WaitClass::kHeavy); }));
      ASSERT_TRUE(testsupport::WaitFor([&] { return h.chains_acquiring() == static_cast<std::size_t>(i + 1); }));
    }
    for (int i = 0; i < 2; ++i) {  // stalled: the first waits out the stall time, the second not
      auto r = Read(h, "SELECT id FROM u", WaitClass::kHeavy);
      ASSERT_FALSE(r);
      EXPECT_TRUE(IsPoolBusy(r.error()));
      EXPECT_EQ(r.error().message, c.busy);
    }
    lock.Unlock();
    ASSERT_TRUE(stuck.get());
    for (auto& w : waiting) {
      auto r = w.get();
      ASSERT_TRUE(r) << r.error().message;
      EXPECT_EQ(FirstInt(*r), 2);
    }
  }
}

// Admission: with the engine's threads counted and the waiters' bound left to them, chains of
// both kinds far past a pool's places and its places' count of waiters, together more than its
// connections, are all served while the pool moves; a stalled pool refuses them as stalled,
// within the stall time, never as a full set of waiters.
TEST_F(PoolStall, EveryChainTheEngineRunsWaitsItsTurnAndOnlyAStallRefusesThem) {
  tasks::ChainThreadsScope serving({.lanes = 25, .workers = 12});  // 24 cheap turns, 12 heavy
  struct Case {
    const char* what;
    int cheap, heavy;  // chains at once
    bool stalled;
  };
  for (const Case& c : {
           Case{"heavy chains past the places and their count of waiters", 0, 12, false},
           Case{"cheap chains past the places and their count of waiters", 24, 0, false},
           Case{"both kinds, more than the pool's connections", 12, 12, false},
           Case{"a stalled pool", 12, 12, true},
       }) {
    SCOPED_TRACE(c.what);
    PoolOptions o;
    o.max_open = 4;
    o.max_cheap_held = 3;
    o.max_heavy_held = 3;  // the kinds' places together past the connections
    o.stall_time = c.stalled ? 300ms : 60s;
    o.lock_wait_timeout = 60s;  // only the unlock ends the waits here
    o.read_timeout = 90s;
    auto opened = Open(db_.dsn(), o);
    ASSERT_TRUE(opened) << opened.error().message;
    Handle& h = **opened;
    std::optional<TableLock> lock;
    if (c.stalled) lock.emplace(db_.name(), "t");

    const auto began = std::chrono::steady_clock::now();
    std::vector<std::future<std::vector<Result<Outcome>>>> chains;
    for (int i = 0; i < c.cheap + c.heavy; ++i) {
      const WaitClass kind = i < c.cheap ? WaitClass::kCheap : WaitClass::kHeavy;
      chains.push_back(std::async(std::launch::async, [&h, kind, &c] {
        std::vector<Result<Outcome>> out;
        for (int n = 0; n < (c.stalled ? 1 : 3); ++n) out.push_back(Read(h, "SELECT id, SLEEP(0.02) FROM t", kind));
        return out;
      }));
    }
    if (!c.stalled) {
      for (auto& chain : chains)
        for (const auto& r : chain.get()) EXPECT_TRUE(r) << r.error().message;
      continue;
    }
    // The chains that hold the pool's connections wait on the lock; every other is refused.
    ASSERT_TRUE(AwaitWaiting(o.max_open));
    auto ready = [&] {
      int n = 0;
      for (auto& chain : chains) n += chain.wait_for(0s) == std::future_status::ready;
      return n;
    };
    ASSERT_TRUE(testsupport::WaitFor([&] { return ready() == c.cheap + c.heavy - o.max_open; }, 30s));
    std::vector<std::future<std::vector<Result<Outcome>>>> holders;
    for (auto& chain : chains) {
      if (chain.wait_for(0s) != std::future_status::ready) {
        holders.push_back(std::move(chain));
        continue;
      }
      for (const auto& r : chain.get()) {
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().message, "服务器繁忙：数据库已0.3秒没有应答，请稍后重试");
      }
    }
    lock->Unlock();
    for (auto& chain : holders)
      for (const auto& r : chain.get()) EXPECT_TRUE(r) << r.error().message;
    EXPECT_LT(std::chrono::steady_clock::now() - began, 30s);
  }
}

// A stall that ends (the lock goes) is over as soon as its statements are answered: the chains
// that come then, many at once, wait for their places and are all served.
TEST_F(PoolStall, AfterAStallEndsChainsWaitAndAreServed) {
  PoolOptions o;
  o.max_open = 4;
  o.max_cheap_held = o.max_heavy_held = 2;
  o.max_cheap_waiting = o.max_heavy_waiting = 16;
  o.stall_time = 1s;
  o.lock_wait_timeout = 60s;
  o.read_timeout = 90s;
  auto opened = Open(db_.dsn(), o);
  ASSERT_TRUE(opened) << opened.error().message;
  Handle& h = **opened;

  TableLock lock(db_.name(), "t");
  std::vector<std::future<Result<Outcome>>> stuck;
  for (int i = 0; i < 2; ++i)
    stuck.push_back(std::async(std::launch::async, [&h] { return Read(h, "SELECT id FROM t", WaitClass::kHeavy); }));
  ASSERT_TRUE(AwaitWaiting(2));
  auto frozen = Read(h, "SELECT id FROM u", WaitClass::kHeavy);
  ASSERT_FALSE(frozen);
  EXPECT_EQ(frozen.error().message, "服务器繁忙：数据库已1秒没有应答，请稍后重试");

  lock.Unlock();
  for (auto& s : stuck) ASSERT_TRUE(s.get());
  std::vector<std::future<Result<Outcome>>> after;
  for (int i = 0; i < 16; ++i) {
    const WaitClass kind = i % 2 ? WaitClass::kCheap : WaitClass::kHeavy;
    after.push_back(std::async(std::launch::async, [&h, kind] { return Read(h, "SELECT SLEEP(0.02)", kind); }));
  }
  for (auto& a : after) {
    auto r = a.get();
    EXPECT_TRUE(r) << r.error().message;
  }
}

// A place that comes free goes to the chain that ranks first, though it came later: the lighter of
// two heavy chains (a client's small pages don't wait behind another's large ones), a cheap chain
// before a heavy one.
TEST_F(PoolStall, AFreedPlaceGoesToTheChainThatRanksFirst) {
  struct Chain {
    const char* name;
    WaitClass kind;
    std::chrono::nanoseconds weight;
  };
  struct Case {
    const char* what;
    Chain first, second;  // in the order they come
  };
  for (const Case& c : {
           Case{"the lighter heavy chain", {"heavy", WaitClass::kHeavy, 5s}, {"light", WaitClass::kHeavy, 0s}},
           Case{"a cheap chain", {"heavy", WaitClass::kHeavy, 0s}, {"cheap", WaitClass::kCheap, 0s}},
       }) {
    SCOPED_TRACE(c.what);
    PoolOptions o;
    o.max_open = 1;
    o.heavy_place_wait = 60s;  // only the unlock ends the waits here
    o.cheap_place_wait = 60s;
    o.stall_time = 60s;
    o.lock_wait_timeout = 60s;
    o.read_timeout = 90s;
    auto opened = Open(db_.dsn(), o);
    ASSERT_TRUE(opened) << opened.error().message;
    Handle& h = **opened;

    TableLock lock(db_.name(), "t");
    auto holder = std::async(std::launch::async, [&h] { return Read(h, "SELECT id FROM t"); });
    ASSERT_TRUE(AwaitWaiting(1));
    std::mutex mu;
    std::vector<std::string> served;
    auto run = [&](const Chain& chain) {
      return std::async(std::launch::async, [&, chain] {
        tasks::WaitWeightScope scope(chain.weight);
        auto r = Read(h, "SELECT id FROM u", chain.kind);
        std::lock_guard guard(mu);
        served.push_back(chain.name);
        return r;
      });
    };
    auto first = run(c.first);
    ASSERT_TRUE(testsupport::WaitFor([&] { return h.chains_acquiring() == 1; }));
    auto second = run(c.second);
    ASSERT_TRUE(testsupport::WaitFor([&] { return h.chains_acquiring() == 2; }));

    lock.Unlock();
    for (auto* f : {&holder, &first, &second}) {
      auto r = f->get();
      ASSERT_TRUE(r) << r.error().message;
    }
    EXPECT_EQ(served, (std::vector<std::string>{c.second.name, c.first.name}));
  }
}

// A table lock (LOCK TABLES, an ALTER's metadata lock) ends the statement after the lock wait,
// its connection kept; a statement the server does not answer ends at the read time-out and is
// not sent again.
TEST_F(PoolStall, EveryStatementEndsByTheLockWaitOrTheReadTimeout) {
  PoolOptions o;
  o.max_open = 2;
  o.lock_wait_timeout = 1s;
  o.read_timeout = 2s;
  auto opened = Open(db_.dsn(), o);
  ASSERT_TRUE(opened) << opened.error().message;
  Handle& h = **opened;
  auto id = Read(h, "SELECT CONNECTION_ID()");
  ASSERT_TRUE(id);

  {
    TableLock lock(db_.name(), "t");
    auto start = std::chrono::steady_clock::now();
    auto r = Read(h, "SELECT id FROM t");
    ASSERT_FALSE(r);
    EXPECT_TRUE(IsLockWaitTimeout(r.error())) << r.error().message;
    EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
  }
  auto same = Read(h, "SELECT CONNECTION_ID()");
  ASSERT_TRUE(same);
  EXPECT_EQ(FirstInt(*same), FirstInt(*id)) << "the connection serves on";

  const std::uint64_t sent = h.statements_sent();
  auto slow = Read(h, "SELECT SLEEP(20)");
  ASSERT_FALSE(slow);
  EXPECT_EQ(slow.error().code, 2013) << slow.error().message;
  EXPECT_EQ(h.statements_sent(), sent + 1) << "a read past its deadline is not sent again";
  EXPECT_TRUE(Read(h, "SELECT 1"));
}

// A database that stops answering (a frozen link) ends each statement within the read time-out:
// one not yet prepared on its connection (whose prepare waits as long as an execute, and must not
// be sent again on another idle connection), one on a pool with no connection left (whose
// handshake waits no longer than a read), and the start of a transaction. The bound is generous
// for a busy machine, yet short of a second wait.
TEST(PoolFrozen, EachStatementEndsWithinTheReadTimeout) {
  TempDatabase db{"frozen"};
  testsupport::TcpProxy proxy(testsupport::kMysqlPort);
  std::string dsn = db.dsn();
  const std::string port = std::to_string(testsupport::kMysqlPort);
  dsn.replace(dsn.find(port), port.size(), std::to_string(proxy.port()));
  PoolOptions o;
  o.read_timeout = 2s;
  o.connect_timeout = 5s;
  auto opened = Open(dsn, o);
  ASSERT_TRUE(opened) << opened.error().message;
  Handle& h = **opened;
  // Two idle connections, so that a resend would find one that looks alive.
  auto two = [&] {
    Context context;
    auto tx = h.Begin(context);
    ASSERT_TRUE(tx) << tx.error().message;
    ASSERT_TRUE(Read(h, "SELECT 1"));
    ASSERT_TRUE((*tx)->Commit());
  };
  constexpr auto kBound = 3500ms;
  auto took = [](auto&& call) {
    auto start = std::chrono::steady_clock::now();
    call();
    return std::chrono::steady_clock::now() - start;
  };
  auto ms = [](auto d) { return std::chrono::duration_cast<std::chrono::milliseconds>(d).count(); };

  two();
  proxy.SetHold(testsupport::TcpProxy::Hold::kBoth);
  auto read = took([&] {
    auto r = Read(h, "SELECT 2");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, 2013) << r.error().message;
  });
  EXPECT_LT(read, kBound) << ms(read) << " ms: a statement first prepared";
  auto fresh = took([&] { EXPECT_FALSE(Read(h, "SELECT 1")); });  // its connection lost: a new one
  EXPECT_LT(fresh, kBound) << ms(fresh) << " ms: a new connection's handshake";

  proxy.Cut(testsupport::TcpProxy::Hold::kNothing);
  two();
  proxy.SetHold(testsupport::TcpProxy::Hold::kBoth);
  auto begin = took([&] {
    Context context;
    EXPECT_FALSE(h.Begin(context));
  });
  EXPECT_LT(begin, kBound) << ms(begin) << " ms: a transaction's start";

  proxy.Cut(testsupport::TcpProxy::Hold::kNothing);
  EXPECT_TRUE(Read(h, "SELECT 1")) << "serves again once the link does";
}

}  // namespace stall
}  // namespace
}  // namespace plindor::orm
