/*
 * Checks how the database settings become open handles: the order of opening, the pool options,
 * the scan for numbered game servers, the replicas and the error lines. Most tests run
 * LoadDatabases against FakeOpener, which takes its settings from a map and records each call, so
 * they need no server. The ConnDatabasesReal tests use OrmOpener with temporary MySQL databases
 * instead. Handles given to InstallDatabases are shared by the whole process, so a test that
 * installs some finishes by installing an empty set.
 */
#include "plindor/config/db.hpp"

#include "plindor/platform/orm/exec.hpp"
#include "tests/config/conn_env.hpp"
#include "tests/support/process.hpp"
#include "tests/support/services.hpp"

#include <gtest/gtest.h>

#include <set>

namespace plindor::config {
namespace {

// Records every open and attach; a handle is a stand-in that remembers its DSN.
struct FakeOpener {
  // In call order, as text: "open g1 50/20 2h log" is the DSN, the most open and idle connections,
  // the two-hour lifetime and SQL logging; the last two appear only when they are set.
  std::vector<std::string> calls;
  // Filled by the lookup that Env() returns, so a test can see which settings were looked at and
  // not only which had a value.
  std::set<std::string> env_keys_read;
  std::map<std::string, std::string> env;
  bool accept_empty = false;  // the opener itself lets an empty DSN through
  std::set<std::chrono::milliseconds::rep> stall_times;  // of every pool opened, in ms

  // Valid only for handles made by Opener() below, where the pointer really leads to a
  // std::string. Running a query on such a handle would be undefined behaviour.
  static const std::string& DsnOf(orm::Handle& h) { return *reinterpret_cast<std::string*>(&h); }

  DatabaseOpener Opener() {
    // Both functions hold `this`, so the FakeOpener must stay in place and outlive the opener it
    // gave out.
    return {
        [this](std::string_view dsn, const orm::PoolOptions& o) -> Result<orm::HandlePtr> {
          stall_times.insert(o.stall_time.count());
          // Recorded before success or failure is decided, so a refused attempt is still the last
          // entry.
          calls.push_back("open " + std::string(dsn) + " " + std::to_string(o.max_open) + "/" + std::to_string(o.max_idle) +
                          (o.max_lifetime == std::chrono::hours(2) ? " 2h" : "") + (o.log_sql ? " log" : ""));
          // A DSN fails when it contains "down" anywhere, or when it is empty and accept_empty is
          // off; the DSN's text alone picks the outcome of a row.
          if ((dsn.empty() && !accept_empty) || dsn.find("down") != std::string_view::npos)
            return Fail(dsn.empty() ? "empty DSN" : "dial tcp: connection refused");
          auto owner = std::make_shared<std::string>(dsn);
          // The aliasing constructor shares ownership of the string while pointing at it as a
          // Handle: the last copy frees a std::string and no Handle destructor runs.
          return orm::HandlePtr(owner, reinterpret_cast<orm::Handle*>(owner.get()));
        },
        [this](orm::Handle& h, std::string_view dsn, const orm::PoolOptions&) -> Result<void> {
          calls.push_back("replica " + DsnOf(h) + " " + std::string(dsn));
          if ((dsn.empty() && !accept_empty) || dsn.find("down") != std::string_view::npos)
            return Fail(dsn.empty() ? "empty DSN" : "dial tcp: connection refused");
          return {};
        },
    };
  }
  EnvLookup Env() { return EnvFromMap(env, &env_keys_read); }
  Result<Databases> Load() { return LoadDatabases(Env(), Opener()); }
};

// The settings with which a load succeeds: game server 1 and the login database each with a
// replica, the other two databases without. Tests add to them or overwrite one.
std::map<std::string, std::string> BaseEnv() {
  return {{"MYSQL_DSN", "db"},          {"MYSQL_MORVA_DSN", "g1"},        {"MYSQL_MORVA_SLAVE_DSN", "g1r"},
          {"MYSQL_LOGIN_DSN", "login"}, {"MYSQL_LOGIN_SLAVE_DSN", "loginr"}, {"ADMIN_MYSQL_DSN", "admin"}};
}

// The results are compared with ascending lists, so this relies on `games` being walked in order
// of server number.
std::vector<int> Keys(const Databases& d) {
  std::vector<int> out;
  for (const auto& [n, h] : d.games) out.push_back(n);
  return out;
}

TEST(ConnDatabases, OpensInStartUpOrderWithPoolsAndReplicas) {
  FakeOpener f;
  f.env = BaseEnv();
  f.env["MYSQL_MORVA2_DSN"] = "g2";
  f.env["MYSQL_MORVA2_SLAVE_DSN"] = "g2r";
  auto d = f.Load();
  ASSERT_TRUE(d.has_value()) << d.error().message;
  // The game and login pools are larger (50/20) than the main and admin ones (20/10), and each
  // replica is attached before the next database is opened.
  EXPECT_EQ(f.calls, (std::vector<std::string>{"open db 20/10 2h log", "open g1 50/20 2h log", "replica g1 g1r", "open g2 50/20 2h log",
                                               "replica g2 g2r", "open login 50/20 2h log", "replica login loginr",
                                               "open admin 20/10 2h log"}));
  EXPECT_EQ(FakeOpener::DsnOf(*d->db), "db");
  EXPECT_EQ(FakeOpener::DsnOf(*d->admin), "admin");
  EXPECT_EQ(FakeOpener::DsnOf(*d->login), "login");
  EXPECT_EQ(FakeOpener::DsnOf(*d->games.at(2)), "g2");

  InstallDatabases(*d);
  EXPECT_EQ(GDB1(), d->games.at(1));
  EXPECT_EQ(GDB(2), d->games.at(2));
  EXPECT_EQ(GDB(3), nullptr);
  // A request's server number that does not fit an int names no server, not a wrapped one.
  EXPECT_EQ(GDB((std::int64_t{1} << 32) + 2), nullptr);
  // Cut to 32 bits, this number would be 1 and the one above 2, both of them installed servers, so
  // a narrowing conversion would return a handle here.
  EXPECT_EQ(GDB(-((std::int64_t{1} << 32) - 1)), nullptr);
  EXPECT_EQ(GDBGroup().size(), 2u);
  EXPECT_EQ(LDB(), d->login);
  InstallDatabases({});
}

// ADMIN_STALL_TIMEOUT, else a second past the lock wait, for every pool, and for the other peers
// once installed.
TEST(ConnDatabases, TheStallTimeOfEveryPoolAndPeer) {
  // With neither value set the answer is 6 seconds; a lock wait of 2 gives 3. A valid stall
  // setting wins over the lock wait, as 4 does over 9. "0", "3601" and "2s" are not accepted and
  // leave the derived 6.
  struct Case {
    const char* lock_wait;
    const char* stall;
    std::int64_t seconds;
  } cases[] = {
      {"", "", 6}, {"2", "", 3}, {"", "1", 1}, {"9", "4", 4}, {"", "0", 6}, {"", "3601", 6}, {"", "2s", 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.lock_wait) + " " + c.stall);
    FakeOpener f;
    f.env = BaseEnv();
    f.env["MYSQL_LOCK_WAIT_TIMEOUT"] = c.lock_wait;
    f.env["ADMIN_STALL_TIMEOUT"] = c.stall;
    auto d = f.Load();
    ASSERT_TRUE(d.has_value()) << d.error().message;
    // The times are collected in a set, so a single element shows that every pool opened got the
    // same value.
    EXPECT_EQ(f.stall_times, (std::set<std::chrono::milliseconds::rep>{c.seconds * 1000}));
    InstallDatabases(*d);
    EXPECT_EQ(tasks::StallTime(), std::chrono::seconds(c.seconds));
  }
  InstallDatabases({});
  // Installing an empty set also brings the stall time back to its default, so the last row's
  // value does not leak into other tests.
  EXPECT_EQ(tasks::StallTime(), tasks::kDefaultStallTime);
}

// Four numbers in a row without a database end the scan; fewer are crossed.
TEST(ConnDatabases, NumberedDiscoveryCrossesGapsOfUpToThree) {
  struct Case {
    std::vector<int> configured;
    std::vector<int> found;
    int last_read;  // the highest number whose keys were looked at
  };
  // Server 1 comes from BaseEnv. With {2, 6} the scan misses 3, 4 and 5, finds 6, then misses 7 to
  // 10 and stops, so 10 is the last number read. With {2, 7} the misses 3 to 6 already make four,
  // and 7 is never looked at.
  for (const auto& c : std::vector<Case>{
           {{}, {1}, 5},
           {{2, 3}, {1, 2, 3}, 7},
           {{2, 6}, {1, 2, 6}, 10},
           {{2, 7}, {1, 2}, 6},
           {{2, 4, 6, 8, 10}, {1, 2, 4, 6, 8, 10}, 14},
           {{5}, {1, 5}, 9},
           {{6}, {1}, 5},
       }) {
    FakeOpener f;
    f.env = BaseEnv();
    for (int n : c.configured) {
      f.env["MYSQL_MORVA" + std::to_string(n) + "_DSN"] = "g" + std::to_string(n);
      f.env["MYSQL_MORVA" + std::to_string(n) + "_SLAVE_DSN"] = "g" + std::to_string(n) + "r";
    }
    auto d = f.Load();
    ASSERT_TRUE(d.has_value());
    EXPECT_EQ(Keys(*d), c.found) << "configured " << ::testing::PrintToString(c.configured);
    EXPECT_TRUE(f.env_keys_read.contains("MYSQL_MORVA" + std::to_string(c.last_read) + "_DSN"));
    // That the next number was not read shows that the scan ended there; the list of servers found
    // could not tell.
    EXPECT_FALSE(f.env_keys_read.contains("MYSQL_MORVA" + std::to_string(c.last_read + 1) + "_DSN"));
  }
}

// Server 2 has only a primary and server 3 only a replica; neither is listed, and the load still
// succeeds.
TEST(ConnDatabases, ServerWithoutReplicaCountsAsMissing) {
  FakeOpener f;
  f.env = BaseEnv();
  f.env["MYSQL_MORVA2_DSN"] = "g2";
  f.env["MYSQL_MORVA3_SLAVE_DSN"] = "g3r";
  auto d = f.Load();
  ASSERT_TRUE(d.has_value());
  EXPECT_EQ(Keys(*d), std::vector<int>{1});
  // Server 2 must be passed over before any connection is made, not opened and then dropped.
  for (const auto& call : f.calls) EXPECT_EQ(call.find("g2"), std::string::npos) << call;
}

// Each line names the setting and the server and database of its DSN, never the password.
TEST(ConnDatabases, FailuresGiveTheFatalLineAndStopOpening) {
  // `key` is the one setting that differs from the working set, `line` the whole error text, and
  // `last_call` the attempt after which nothing more may be opened.
  struct Case {
    std::string key, value;
    bool accept_empty;
    std::string line;
    std::string last_call;
  };
  // The rows cover how a DSN is shown: "u:secret@tcp(down:1)/db" becomes "down:1/db", parameters
  // after "?" are left out, a socket keeps its "unix(...)" form, and a text that cannot be parsed,
  // such as "down", is replaced by a fixed phrase. The accept_empty rows show that an empty DSN is
  // fatal even when the opener takes it; with no error to quote, the line ends in "<nil>".
  for (const auto& c : std::vector<Case>{
           {"MYSQL_DSN", "", false, "mysql lost: MYSQL_DSN (not set): empty DSN", "open  20/10 2h log"},
           {"MYSQL_DSN", "", true, "mysql lost: MYSQL_DSN (not set): <nil>", "open  20/10 2h log"},
           {"MYSQL_DSN", "u:secret@tcp(down:1)/db", false, "mysql lost: MYSQL_DSN (down:1/db): dial tcp: connection refused",
            "open u:secret@tcp(down:1)/db 20/10 2h log"},
           {"MYSQL_MORVA_SLAVE_DSN", "", false, "mysql dbresolver slaveString：MYSQL_MORVA_SLAVE_DSN (not set), err: empty DSN",
            "replica g1 "},
           {"MYSQL_MORVA_SLAVE_DSN", "", true, "mysql dbresolver slaveString：MYSQL_MORVA_SLAVE_DSN (not set), err: <nil>",
            "replica g1 "},
           {"MYSQL_MORVA_SLAVE_DSN", "reader:secret@tcp(down:3306)/game?parseTime=True", false,
            "mysql dbresolver slaveString：MYSQL_MORVA_SLAVE_DSN (down:3306/game), err: dial tcp: connection refused",
            "replica g1 reader:secret@tcp(down:3306)/game?parseTime=True"},
           {"MYSQL_MORVA2_DSN", "down", false, "mysql lost: MYSQL_MORVA2_DSN (not a valid DSN): dial tcp: connection refused",
            "open down 50/20 2h log"},
           {"MYSQL_MORVA2_DSN", "u:secret@unix(/run/down.sock)/g2", false,
            "mysql lost: MYSQL_MORVA2_DSN (unix(/run/down.sock)/g2): dial tcp: connection refused",
            "open u:secret@unix(/run/down.sock)/g2 50/20 2h log"},
           {"MYSQL_LOGIN_SLAVE_DSN", "", false, "mysql dbresolver slaveString：MYSQL_LOGIN_SLAVE_DSN (not set), err: empty DSN",
            "replica login "},
           {"ADMIN_MYSQL_DSN", "", false, "mysql lost: ADMIN_MYSQL_DSN (not set): empty DSN", "open  20/10 2h log"},
       }) {
    FakeOpener f;
    f.env = BaseEnv();
    // Set for every row so that a row giving MYSQL_MORVA2_DSN makes server 2 complete and it is
    // really opened; in the other rows server 2 lacks its primary and is skipped.
    f.env["MYSQL_MORVA2_SLAVE_DSN"] = "g2r";
    f.env[c.key] = c.value;
    f.accept_empty = c.accept_empty;
    auto d = f.Load();
    ASSERT_FALSE(d.has_value()) << c.key << "=" << c.value;
    EXPECT_EQ(d.error().message, c.line);
    // An empty DSN leaves two blanks after "open". Comparing the last entry proves that loading
    // stopped at the failure.
    EXPECT_EQ(f.calls.back(), c.last_call) << c.key;
    EXPECT_EQ(d.error().message.find("secret"), std::string::npos);
  }
}

}  // namespace
}  // namespace plindor::config

namespace plindor::config {
namespace {

// Gives the `v` of the first row, or the error's message, so that a failed read shows its cause in
// the caller's comparison. The `read` flag is what allows a replica to answer.
std::string WhereRead(orm::Handle& h) {
  orm::Request r;
  r.sql = "SELECT v FROM t";
  r.read = true;
  auto out = h.Run(r);
  return out ? std::get<std::string>(out->rows.at(0, 0)) : out.error().message;
}

// Through the real database layer: game and login databases read from their replica and write
// to their primary; the others have none.
// 0 keeps no miss; what is no whole number of seconds up to an hour keeps the default.
TEST(ConnDatabases, PlayerMissSecondsFromZeroToAnHour) {
  struct Case {
    const char* value;
    std::int64_t seconds;
  };
  // Digits alone are accepted: "+5" and "5s" keep the default of 30 passed in below, as does a
  // number too long for 64 bits. 3600 is the last value taken, 3601 the first refused.
  for (const Case& c : {Case{"", 30}, Case{"0", 0}, Case{"45", 45}, Case{"3600", 3600}, Case{"3601", 30},
                        Case{"-1", 30}, Case{"+5", 30}, Case{"5s", 30}, Case{"99999999999999999999", 30}}) {
    std::map<std::string, std::string> env{{"PLAYER_MISS_SECONDS", c.value}};
    EXPECT_EQ(PlayerMissSeconds(EnvFromMap(env, nullptr), 30).count(), c.seconds) << c.value;
  }
}

// The table has the same name in both databases but a different row in each, so the value read
// tells which one answered.
TEST(ConnDatabasesReal, ReadsGoToTheReplicaWritesToThePrimary) {
  testsupport::TempDatabase primary("p"), replica("r");
  ASSERT_TRUE(testsupport::MysqlExec("CREATE TABLE `" + primary.name() + "`.t (v VARCHAR(8)); INSERT INTO `" +
                                     primary.name() + "`.t VALUES ('primary'); CREATE TABLE `" + replica.name() +
                                     "`.t (v VARCHAR(8)); INSERT INTO `" + replica.name() + "`.t VALUES ('replica')"));
  // Number 2 is left out, so finding server 3 also takes the scan across a gap through the real
  // opener.
  std::map<std::string, std::string> env{{"MYSQL_DSN", primary.dsn()},
                                         {"MYSQL_MORVA_DSN", primary.dsn()},
                                         {"MYSQL_MORVA_SLAVE_DSN", replica.dsn()},
                                         {"MYSQL_MORVA3_DSN", primary.dsn()},
                                         {"MYSQL_MORVA3_SLAVE_DSN", replica.dsn()},
                                         {"MYSQL_LOGIN_DSN", primary.dsn()},
                                         {"MYSQL_LOGIN_SLAVE_DSN", replica.dsn()},
                                         {"ADMIN_MYSQL_DSN", primary.dsn()}};
  auto d = LoadDatabases(EnvFromMap(env), OrmOpener());
  ASSERT_TRUE(d.has_value()) << d.error().message;
  EXPECT_EQ(WhereRead(*d->games.at(1)), "replica");
  EXPECT_EQ(WhereRead(*d->games.at(3)), "replica");
  EXPECT_EQ(WhereRead(*d->login), "replica");
  EXPECT_EQ(WhereRead(*d->db), "primary");
  EXPECT_EQ(WhereRead(*d->admin), "primary");

  orm::Request insert;
  // `read` is left unset, which marks this as a write and sends it to the primary.
  insert.sql = "INSERT INTO t VALUES ('new')";
  ASSERT_TRUE(d->games.at(1)->Run(insert).has_value());
  orm::Request count;
  count.sql = "SELECT COUNT(*) FROM t";
  count.read = true;
  // Counted through the main database, which has the same primary and no replica: the seeded row
  // and the new one make 2. Through games.at(1) the read would go to the replica and count 1.
  auto in_primary = d->db->Run(count);
  ASSERT_TRUE(in_primary.has_value());
  EXPECT_EQ(std::get<std::int64_t>(in_primary->rows.at(0, 0)), 2);
}

TEST(ConnDatabasesReal, FailureLinesNameTheSettingAndCarryNoPassword) {
  // A port without a listener, so that connecting to it fails.
  int dead = testsupport::FreePort();
  const std::string unreachable = "plindor:hunter2@tcp(127.0.0.1:" + std::to_string(dead) + ")/x";
  testsupport::TempDatabase db("ok");
  // The server is there; the password is not the user's.
  std::string wrong_password = db.dsn();
  // Replaces what lies between the first ':' and the first '@': in "u:pw@tcp" these are at 1 and
  // 4, so two characters from position 2 on. The user, server and database stay the same.
  wrong_password.replace(wrong_password.find(':') + 1, wrong_password.find('@') - wrong_password.find(':') - 1, "hunter2");
  const std::string there = "127.0.0.1:" + std::to_string(testsupport::kMysqlPort) + "/" + db.name();
  struct Case {
    std::string key, dsn, line_start;
  };
  for (const auto& c : std::vector<Case>{
           {"MYSQL_DSN", unreachable, "mysql lost: MYSQL_DSN (127.0.0.1:" + std::to_string(dead) + "/x): "},
           {"MYSQL_LOGIN_DSN", wrong_password, "mysql lost: MYSQL_LOGIN_DSN (" + there + "): Error 1045 (28000): "},
           {"MYSQL_MORVA_SLAVE_DSN", unreachable,
            "mysql dbresolver slaveString：MYSQL_MORVA_SLAVE_DSN (127.0.0.1:" + std::to_string(dead) + "/x), err: "},
       }) {
    // ADMIN_MYSQL_DSN can be left out because the admin database is opened last and each row fails
    // before it is reached.
    std::map<std::string, std::string> env{{"MYSQL_DSN", db.dsn()},
                                           {"MYSQL_MORVA_DSN", db.dsn()},
                                           {"MYSQL_MORVA_SLAVE_DSN", db.dsn()},
                                           {"MYSQL_LOGIN_DSN", db.dsn()},
                                           {"MYSQL_LOGIN_SLAVE_DSN", db.dsn()}};
    env[c.key] = c.dsn;
    auto d = LoadDatabases(EnvFromMap(env), OrmOpener());
    ASSERT_FALSE(d.has_value()) << c.key;
    // Only the start is compared, as the rest is the text of the driver or the system; the
    // password is searched for in the whole message.
    EXPECT_TRUE(d.error().message.starts_with(c.line_start)) << d.error().message;
    EXPECT_EQ(d.error().message.find("hunter2"), std::string::npos) << d.error().message;
  }
}

}  // namespace
}  // namespace plindor::config
