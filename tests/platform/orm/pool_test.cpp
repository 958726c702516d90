#include "plindor/platform/orm/db.hpp"
#include "plindor/platform/orm/exec.hpp"
#include "plindor/platform/orm/handle.hpp"
#include "tests/support/services.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <set>
#include <string>
#include <thread>

namespace plindor::orm {
namespace {

using testsupport::MysqlExec;
using testsupport::TempDatabase;

Result<Outcome> Exec(Handle& h, std::string_view sql, std::vector<Value> args = {}, bool read = false,
                     Route route = Route::Auto) {
  Request r;
  r.sql = sql;
  r.args = args;
  r.read = read;
  r.route = route;
  return h.Run(r);
}

Result<Outcome> Read(Handle& h, std::string_view sql, std::vector<Value> args = {}, Route route = Route::Auto) {
  return Exec(h, sql, std::move(args), true, route);
}

std::int64_t IntOf(const Cell& c) {
  if (auto u = std::get_if<std::uint64_t>(&c)) return static_cast<std::int64_t>(*u);
  return std::get<std::int64_t>(c);
}
std::int64_t FirstInt(const Outcome& o) { return IntOf(o.rows.at(0, 0)); }

// Waits (bounded) until the server no longer lists the connection.
void AwaitGone(std::uint64_t id) {
  for (int i = 0; i < 200; ++i) {
    std::string err;
    std::string sql = "DO IF((SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE ID = " + std::to_string(id) +
                      ") = 0, 0, (SELECT 1 UNION SELECT 2))";  // errors while the connection is listed
    if (MysqlExec(sql, &err)) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  FAIL() << "connection " << id << " still listed";
}

TEST(Open, RefusesEmptyAndUnreachable) {
  auto empty = Open("");
  ASSERT_FALSE(empty);
  PoolOptions quick;
  quick.connect_timeout = std::chrono::seconds(1);
  auto refused = Open("u:secret@tcp(127.0.0.1:1)/d", quick);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().message.find("2002"), std::string::npos) << refused.error().message;
  EXPECT_EQ(refused.error().message.find("secret"), std::string::npos);
  ASSERT_FALSE(AttachReplica(**Open(testsupport::MysqlDsn("")), ""));
}

TEST(Pool, BindsValuesAndReadsTypedCells) {
  TempDatabase db;
  auto h = Open(db.dsn());
  ASSERT_TRUE(h) << h.error().message;
  ASSERT_TRUE(Exec(**h, "CREATE TABLE t (id BIGINT UNSIGNED AUTO_INCREMENT PRIMARY KEY, n INT, s TEXT, d DOUBLE, "
                        "dt DATETIME(3), day DATE, m DECIMAL(10,2))"));
  Time when = Time::FromWall(2025, 1, 15, 10, 30, 0, 250000);
  auto ins = Exec(**h, "INSERT INTO t (n, s, d, dt, day, m) VALUES (?, ?, ?, ?, ?, ?), (?, ?, ?, ?, ?, ?)",
                  {-5, "héllo", 2.5, when, "2025-01-15", "12.30", nullptr, "", 0.0, Time(), nullptr, nullptr});
  ASSERT_TRUE(ins) << ins.error().message;
  EXPECT_EQ(ins->affected, 2);
  EXPECT_EQ(ins->insert_id, 1u);
  EXPECT_EQ(ins->auto_increment_step, 1u);

  auto rows = Read(**h, "SELECT id, n, s, d, dt, day, m FROM t ORDER BY id");
  ASSERT_TRUE(rows) << rows.error().message;
  const ResultSet& r = rows->rows;
  ASSERT_EQ(r.rows(), 2u);
  EXPECT_EQ(r.columns[4], "dt");
  EXPECT_EQ(std::get<std::uint64_t>(r.at(0, 0)), 1u);
  EXPECT_EQ(std::get<std::int64_t>(r.at(0, 1)), -5);
  EXPECT_EQ(std::get<std::string>(r.at(0, 2)), "héllo");
  EXPECT_EQ(std::get<double>(r.at(0, 3)), 2.5);
  EXPECT_EQ(std::get<WallCell>(r.at(0, 4)).Text(), "2025-01-15 10:30:00.250000");
  EXPECT_EQ(std::get<WallCell>(r.at(0, 5)).Text(), "2025-01-15");
  EXPECT_EQ(std::get<std::string>(r.at(0, 6)), "12.30");
  EXPECT_TRUE(std::holds_alternative<std::monostate>(r.at(1, 1)));
  EXPECT_TRUE(std::get<WallCell>(r.at(1, 4)).IsZeroDate());  // the zero time is written as a zero date

  // The session zone matches the zone values are written in.
  auto now = Read(**h, "SELECT TIMESTAMPDIFF(SECOND, ?, NOW())", {Time::Now()});
  ASSERT_TRUE(now);
  EXPECT_LE(std::abs(FirstInt(*now)), 5);
}

TEST(Pool, KeepsTheServersErrorNumber) {
  TempDatabase db;
  auto h = Open(db.dsn());
  ASSERT_TRUE(h);
  auto r = Read(**h, "SELECT * FROM missing_table");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, 1146);
  EXPECT_EQ(r.error().message.rfind("Error 1146 (42S02): Table '", 0), 0u) << r.error().message;
  auto args = Read(**h, "SELECT ?", {});
  ASSERT_FALSE(args);
  EXPECT_EQ(args.error().message, "sql: expected 1 arguments, got 0");
  // The connection stays usable after statement errors.
  EXPECT_TRUE(Read(**h, "SELECT 1"));
}

// The statements prepared on the handle's one connection so far.
std::int64_t PreparedOn(Handle& h) {
  auto r = Read(h, "SELECT CAST(VARIABLE_VALUE AS SIGNED) FROM information_schema.SESSION_STATUS WHERE VARIABLE_NAME = ?",
                {"COM_STMT_PREPARE"});
  EXPECT_TRUE(r) << r.error().message;
  return r ? FirstInt(*r) : -1;
}

// A statement's text that no earlier test or repetition of the process ran: which statements ran
// long, and how often they ran quickly, is kept by the text for the whole process.
std::string Unused(std::string sql) {
  static std::atomic<int> made{0};
  return sql + "_" + std::to_string(++made);
}

// Statements stay prepared on their connection, except one that once ran long on any connection:
// the server may plan a kept statement's later runs worse, so it is prepared anew for every run.
TEST(Pool, KeepsQuickStatementsPreparedAndPreparesALongOneForEveryRun) {
  TempDatabase db;
  PoolOptions one;
  one.max_open = 1;
  auto h = Open(db.dsn(), one);
  auto other = Open(db.dsn(), one);
  ASSERT_TRUE(h && other);
  auto prepared = [&] { return PreparedOn(**h); };
  const std::string quick = Unused("SELECT ? + 1 AS quick");
  const std::string sleep = Unused("SELECT SLEEP(?) AS marked_by_its_long_run");
  std::int64_t before = prepared();
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(Read(**h, quick, {i}));
  EXPECT_TRUE(Read(**h, sleep, {0.0}));
  EXPECT_TRUE(Read(**h, sleep, {0.0}));  // kept
  EXPECT_EQ(prepared() - before, 2);
  // A long run on another connection: from then on prepared for every run here too.
  EXPECT_TRUE(Read(**other, sleep, {0.15}));
  EXPECT_TRUE(Read(**h, sleep, {0.0}));
  EXPECT_TRUE(Read(**h, sleep, {0.0}));
  EXPECT_EQ(prepared() - before, 4);
}

// A statement that ran quickly many times stays prepared after one long run (a loaded machine, a
// lock wait): preparing it for every run would cost each run a round trip. A second long run soon
// after marks it.
TEST(Pool, KeepsAQuickStatementPreparedAfterOneLongRun) {
  TempDatabase db;
  PoolOptions one;
  one.max_open = 1;
  auto h = Open(db.dsn(), one);
  ASSERT_TRUE(h);
  auto prepared = [&] { return PreparedOn(**h); };
  const std::string sleep = Unused("SELECT SLEEP(?) AS quick_but_once_long");
  std::int64_t before = prepared();
  for (int i = 0; i < 64; ++i) ASSERT_TRUE(Read(**h, sleep, {0.0}));
  EXPECT_TRUE(Read(**h, sleep, {0.15}));
  EXPECT_TRUE(Read(**h, sleep, {0.0}));
  EXPECT_EQ(prepared() - before, 1);
  EXPECT_TRUE(Read(**h, sleep, {0.15}));
  EXPECT_TRUE(Read(**h, sleep, {0.0}));
  EXPECT_TRUE(Read(**h, sleep, {0.0}));
  EXPECT_EQ(prepared() - before, 3);
}

// Chains that wait with no deadline are woken one at a time as places come back: every one of
// many on two connections is served, none left asleep (this would hang rather than fail).
TEST(Pool, EveryWaiterWithoutADeadlineIsServedInTurn) {
  TempDatabase db;
  PoolOptions opts;
  opts.max_open = 2;
  auto h = Open(db.dsn(), opts);
  ASSERT_TRUE(h);
  constexpr int kChains = 32, kEach = 20;
  std::atomic<int> served{0}, failed{0};
  std::vector<std::thread> chains;
  for (int i = 0; i < kChains; ++i)
    chains.emplace_back([&] {
      for (int k = 0; k < kEach; ++k) {
        Request r;
        r.sql = "SELECT 1";
        ((*h)->Run(r) ? served : failed).fetch_add(1);
      }
    });
  for (auto& t : chains) t.join();
  EXPECT_EQ(served.load(), kChains * kEach);
  EXPECT_EQ(failed.load(), 0);
  EXPECT_EQ((*h)->chains_acquiring(), 0u);
}

TEST(Pool, HandsOutConnectionsConcurrently) {
  TempDatabase db;
  PoolOptions opts;
  opts.max_open = 4;
  auto h = Open(db.dsn(), opts);
  ASSERT_TRUE(h);
  // Four transactions hold four distinct connections at once.
  std::vector<TransactionPtr> held;
  std::set<std::int64_t> ids;
  for (int i = 0; i < 4; ++i) {
    auto tx = (*h)->Begin();
    ASSERT_TRUE(tx) << tx.error().message;
    Request r;
    r.sql = "SELECT CONNECTION_ID()";
    auto id = (*tx)->Run(r);
    ASSERT_TRUE(id);
    ids.insert(FirstInt(*id));
    held.push_back(*tx);
  }
  EXPECT_EQ(ids.size(), 4u);
  // A fifth waits for a free connection only as long as its context allows.
  Context soon = Context::WithTimeout(std::chrono::milliseconds(30));
  Request r;
  r.sql = "SELECT 1";
  r.context = &soon;
  auto waited = (*h)->Run(r);
  ASSERT_FALSE(waited);
  EXPECT_EQ(waited.error().message, "context deadline exceeded");
  ASSERT_TRUE(held[0]->Commit());
  EXPECT_TRUE(Read(**h, "SELECT 1"));
}

TEST(Pool, ManyThreadsShareOneHandle) {
  TempDatabase db;
  PoolOptions opts;
  opts.max_open = 4;
  auto h = Open(db.dsn(), opts);
  ASSERT_TRUE(h);
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 100; ++i) {
        auto r = Read(**h, "SELECT ? + 1", {t * 1000 + i});
        if (!r || FirstInt(*r) != t * 1000 + i + 1) ++wrong;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ((*h)->statements_sent(), 800u);
}

TEST(Pool, DoneContextSendsNothing) {
  TempDatabase db;
  auto h = Open(db.dsn());
  ASSERT_TRUE(h);
  Context c = Context::WithCancel();
  c.Cancel();
  Request r;
  r.sql = "SELECT 1";
  r.context = &c;
  auto before = (*h)->statements_sent();
  auto res = (*h)->Run(r);
  ASSERT_FALSE(res);
  EXPECT_EQ(res.error().message, "context canceled");
  EXPECT_EQ((*h)->statements_sent(), before);
}

// Connections beyond the idle limit outlive a burst by a grace period, so the next burst finds
// them; once the grace is over the pool trims back to the limit.
TEST(Pool, IdleSurplusIsKeptThroughABurstThenTrimmed) {
  TempDatabase db;
  PoolOptions opts;
  opts.max_open = 3;
  opts.max_idle = 1;
  auto h = Open(db.dsn(), opts);
  ASSERT_TRUE(h) << h.error().message;
  auto burst = [&] {
    std::set<std::int64_t> ids;
    std::vector<TransactionPtr> held;
    for (int i = 0; i < 3; ++i) {
      auto tx = (*h)->Begin();
      EXPECT_TRUE(tx) << tx.error().message;
      if (!tx) return ids;
      Request r;
      r.sql = "SELECT CONNECTION_ID()";
      auto id = (*tx)->Run(r);
      if (id) ids.insert(FirstInt(*id));
      held.push_back(*tx);
    }
    for (auto& tx : held) EXPECT_TRUE(tx->Commit());
    return ids;
  };
  std::set<std::int64_t> first = burst();
  ASSERT_EQ(first.size(), 3u);
  EXPECT_EQ(burst(), first) << "no connection closed right after the burst";

  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  ASSERT_TRUE(Read(**h, "SELECT 1"));  // its release trims the surplus
  std::set<std::int64_t> later = burst(), kept;
  for (auto id : later)
    if (first.contains(id)) kept.insert(id);
  EXPECT_EQ(kept.size(), 1u) << "the idle limit holds once the grace is over";
}

class Reconnect : public ::testing::Test {
 protected:
  void SetUp() override {
    PoolOptions opts;
    opts.max_open = 1;
    auto h = Open(db_.dsn(), opts);
    ASSERT_TRUE(h) << h.error().message;
    h_ = *h;
    ASSERT_TRUE(Exec(*h_, "CREATE TABLE t (id INT PRIMARY KEY)"));
  }
  std::uint64_t ConnectionId() {
    auto r = Read(*h_, "SELECT CONNECTION_ID()");
    return r ? static_cast<std::uint64_t>(FirstInt(*r)) : 0;
  }
  TempDatabase db_;
  HandlePtr h_;
};

TEST_F(Reconnect, AKilledIdleConnectionIsReplacedBeforeSending) {
  for (bool read : {true, false}) {
    SCOPED_TRACE(read ? "read" : "write");
    std::uint64_t id = ConnectionId();
    ASSERT_NE(id, 0u);
    ASSERT_TRUE(MysqlExec("KILL " + std::to_string(id)));
    AwaitGone(id);
    auto r = read ? Read(*h_, "SELECT COUNT(*) FROM t") : Exec(*h_, "INSERT INTO t VALUES (1)");
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_NE(ConnectionId(), id);
  }
}

// A statement blocked on a user lock that the test holds, killed in flight.
TEST_F(Reconnect, AReadLostInFlightIsResentAndAWriteIsNot) {
  for (bool read : {true, false}) {
    SCOPED_TRACE(read ? "read" : "write");
    const std::string lock = testsupport::UniqueName("lk");
    const std::string blocked_sql = "SELECT GET_LOCK('" + lock + "', 20)";
    auto holder = Open(db_.dsn());
    ASSERT_TRUE(holder);
    auto tx = (*holder)->Begin();  // pins the connection that holds the lock
    ASSERT_TRUE(tx);
    auto on_holder = [&](const std::string& sql) {
      Request r;
      r.sql = sql;
      return (*tx)->Run(r);
    };
    // Connections running the blocked statement, other than `except`.
    auto blocked_ids = [&](std::uint64_t except) {
      std::vector<std::uint64_t> ids;
      auto r = on_holder("SELECT ID FROM information_schema.PROCESSLIST WHERE INFO = '" + std::string("SELECT GET_LOCK(''") +
                         lock + "'', 20)' AND ID <> " + std::to_string(except));
      if (r)
        for (std::size_t i = 0; i < r->rows.rows(); ++i) ids.push_back(static_cast<std::uint64_t>(IntOf(r->rows.at(i, 0))));
      return ids;
    };
    auto await_blocked = [&](std::uint64_t except) -> std::uint64_t {
      for (int i = 0; i < 500; ++i) {
        if (auto ids = blocked_ids(except); ids.size() == 1) return ids[0];
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      return 0;
    };
    ASSERT_TRUE(on_holder("SELECT GET_LOCK('" + lock + "', 10)"));

    Result<Outcome> result = Fail("not run");
    {
      std::jthread blocked([&] { result = read ? Read(*h_, blocked_sql) : Exec(*h_, blocked_sql); });
      std::uint64_t victim = await_blocked(0);
      EXPECT_NE(victim, 0u);
      if (victim != 0) {
        EXPECT_TRUE(MysqlExec("KILL " + std::to_string(victim)));
        if (read) {
          EXPECT_NE(await_blocked(victim), 0u);  // resent, and blocked again
        }
      }
      EXPECT_TRUE(on_holder("SELECT RELEASE_LOCK('" + lock + "')"));
    }
    if (read) {
      ASSERT_TRUE(result) << result.error().message;
      EXPECT_EQ(FirstInt(*result), 1);
    } else {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error().code, 2013) << result.error().message;
    }
    EXPECT_TRUE(Read(*h_, "SELECT 1"));  // the pool recovered either way
  }
}

// A row another session holds FOR UPDATE: the statement gives up after the pool's lock wait, far
// within the read time-out, with an error callers can tell, and its connection stays pooled. A
// connection opened in place of a lost one waits no longer.
TEST_F(Reconnect, ALockWaitEndsAsAnErrorAndTheConnectionStays) {
  PoolOptions quick;
  quick.max_open = 1;
  quick.lock_wait_timeout = std::chrono::seconds(1);
  auto h = Open(db_.dsn(), quick);
  ASSERT_TRUE(h) << h.error().message;
  ASSERT_TRUE(Exec(**h, "INSERT INTO t VALUES (1)"));
  auto holder = h_->Begin();  // another pool: a session of its own
  ASSERT_TRUE(holder);
  Request hold;
  hold.sql = "SELECT id FROM t WHERE id = 1 FOR UPDATE";
  ASSERT_TRUE((*holder)->Run(hold));

  auto lock_wait = [&] {
    auto r = Read(**h, "SELECT @@SESSION.innodb_lock_wait_timeout, CONNECTION_ID()");
    return r ? std::pair{FirstInt(*r), IntOf(r->rows.at(0, 1))} : std::pair<std::int64_t, std::int64_t>{-1, 0};
  };
  auto [seconds, id] = lock_wait();
  EXPECT_EQ(seconds, 1);
  auto start = std::chrono::steady_clock::now();
  auto r = Exec(**h, "UPDATE t SET id = 2 WHERE id = 1");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  ASSERT_FALSE(r);
  EXPECT_TRUE(IsLockWaitTimeout(r.error())) << r.error().message;
  EXPECT_EQ(lock_wait().second, id) << "the same connection serves on";

  ASSERT_TRUE(MysqlExec("KILL " + std::to_string(id)));
  AwaitGone(static_cast<std::uint64_t>(id));
  auto [again, replaced] = lock_wait();
  EXPECT_NE(replaced, id);
  EXPECT_EQ(again, 1);
  ASSERT_TRUE((*holder)->Rollback());

  auto standard = Read(*h_, "SELECT @@SESSION.innodb_lock_wait_timeout");
  ASSERT_TRUE(standard);
  EXPECT_EQ(FirstInt(*standard), 5);
}

TEST(Replica, ReadsGoToTheReplicaAndWritesToThePrimary) {
  TempDatabase primary_db("p"), replica_db("r");
  ASSERT_TRUE(MysqlExec("CREATE TABLE `" + primary_db.name() + "`.t (v VARCHAR(8)); INSERT INTO `" + primary_db.name() +
                        "`.t VALUES ('primary'); CREATE TABLE `" + replica_db.name() + "`.t (v VARCHAR(8)); INSERT INTO `" +
                        replica_db.name() + "`.t VALUES ('replica')"));
  auto h = Open(primary_db.dsn());
  ASSERT_TRUE(h);
  auto where = [&](Route route, bool read) {
    auto r = Exec(**h, "SELECT v FROM t", {}, read, route);
    return r ? std::get<std::string>(r->rows.at(0, 0)) : r.error().message;
  };
  EXPECT_EQ(where(Route::Replica, true), "primary");  // no replica yet
  ASSERT_TRUE(AttachReplica(**h, replica_db.dsn()));
  EXPECT_TRUE((*h)->has_replica());
  EXPECT_EQ(where(Route::Auto, true), "replica");
  EXPECT_EQ(where(Route::Auto, false), "primary");
  EXPECT_EQ(where(Route::Primary, true), "primary");
  EXPECT_EQ(where(Route::Replica, false), "replica");
  auto tx = (*h)->Begin();
  ASSERT_TRUE(tx);
  Request r;
  r.sql = "SELECT v FROM t";
  r.read = true;
  auto in_tx = (*tx)->Run(r);
  ASSERT_TRUE(in_tx);
  EXPECT_EQ(std::get<std::string>(in_tx->rows.at(0, 0)), "primary");
}

TEST(Transaction, CommitsOrRollsBack) {
  TempDatabase db;
  auto h = Open(db.dsn());
  ASSERT_TRUE(h);
  ASSERT_TRUE(Exec(**h, "CREATE TABLE t (id INT PRIMARY KEY) ENGINE=InnoDB"));
  auto insert = [&](Transaction& tx, int id) {
    Request r;
    r.sql = "INSERT INTO t VALUES (?)";
    std::vector<Value> args{id};
    r.args = args;
    return tx.Run(r);
  };
  {
    auto tx = (*h)->Begin();
    ASSERT_TRUE(tx && insert(**tx, 1));
    ASSERT_TRUE((*tx)->Commit());
    EXPECT_FALSE(insert(**tx, 9));  // ended
  }
  {
    auto tx = (*h)->Begin();
    ASSERT_TRUE(tx && insert(**tx, 2));
  }  // dropped: rolled back
  auto n = Read(**h, "SELECT COUNT(*), MAX(id) FROM t");
  ASSERT_TRUE(n);
  EXPECT_EQ(FirstInt(*n), 1);
}

}  // namespace
}  // namespace plindor::orm
