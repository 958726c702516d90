/*
 * Runs the Redis client against the test server on testsupport::kRedisPort, and against a scripted
 * double where the moment of an answer matters. A call goes through Do or Ping and yields a result
 * that holds either a Reply, whose type says which of its fields to read, or an error with a
 * message. The clients of these tests share one server, so keys get unique names and are deleted
 * or given an expiry. Pool size, command time-out and retries are set per test, because they
 * decide which connection a command takes and whether it is sent a second time.
 */
#include "plindor/platform/redis/client.hpp"

#include "tests/support/process.hpp"
#include "tests/support/redis_double.hpp"
#include "tests/support/services.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <thread>

namespace plindor::redis {
namespace {

std::string LocalAddr() { return "127.0.0.1:" + std::to_string(testsupport::kRedisPort); }

TEST(RedisClient, CommandsAndReplyShapes) {
  Client c(Options{.addr = LocalAddr()});
  std::string key = testsupport::UniqueName("rank");
  ASSERT_TRUE(c.Do({"ZADD", key, "10", "p1", "30", "p2", "20", "p3"}).has_value());
  // WITHSCORES answers with one flat array of member and score in turn: the two highest members
  // give p2, 30, p3, 20, hence four elements.
  auto top = c.Do({"ZREVRANGE", key, "0", "1", "WITHSCORES"});
  ASSERT_TRUE(top.has_value()) << top.error().message;
  ASSERT_EQ(top->type, Reply::Type::Array);
  ASSERT_EQ(top->elements.size(), 4u);
  EXPECT_EQ(top->elements[0].str, "p2");
  EXPECT_EQ(top->elements[1].str, "30");
  EXPECT_EQ(top->elements[2].str, "p3");

  auto removed = c.Do({"ZREM", key, "p1"});
  ASSERT_TRUE(removed.has_value());
  EXPECT_EQ(removed->type, Reply::Type::Integer);
  EXPECT_EQ(removed->integer, 1);

  auto missing = c.Do({"GET", key + ":none"});
  ASSERT_TRUE(missing.has_value());
  EXPECT_TRUE(missing->IsNil());

  // The value has a zero byte in the middle, so it is built with its length of 3; taken as a C
  // string it would end after the "a".
  auto ok = c.Do({"SET", key + ":s", std::string("a\0b", 3), "EX", "60"});
  ASSERT_TRUE(ok.has_value());
  EXPECT_EQ(ok->type, Reply::Type::Status);
  EXPECT_EQ(c.Do({"GET", key + ":s"})->str, std::string("a\0b", 3));

  // An error reply of the server is an error, not a broken connection.
  auto wrong = c.Do({"GET", key});
  ASSERT_FALSE(wrong.has_value());
  EXPECT_NE(wrong.error().message.find("WRONGTYPE"), std::string::npos);
  EXPECT_TRUE(c.Ping().has_value());
  c.Do({"DEL", key, key + ":s"});
}

TEST(RedisClient, SelectsTheConfiguredDatabase) {
  std::string key = testsupport::UniqueName("db");
  Client db7(Options{.addr = LocalAddr(), .db = 7});
  Client db0(Options{.addr = LocalAddr()});
  // The key is left to expire after 60 seconds, as this test doesn't delete it.
  ASSERT_TRUE(db7.Do({"SET", key, "x", "EX", "60"}).has_value());
  EXPECT_TRUE(db0.Do({"GET", key})->IsNil());
  EXPECT_EQ(db7.Do({"GET", key})->str, "x");
}

// The server closes our connection while it is idle: the pool notices before sending, so even a
// write without retries goes through once on a fresh connection.
TEST(RedisClient, AConnectionClosedWhileIdleIsReplacedBeforeSending) {
  for (int retries : {0, 1}) {
    Client c(Options{.addr = LocalAddr(), .pool_size = 1, .max_retries = retries});
    // With a pool of one connection, the id read here is that of the connection the later INCR
    // would reuse.
    auto id = c.Do({"CLIENT", "ID"});
    ASSERT_TRUE(id.has_value()) << id.error().message;
    // The kill comes from a second client, so the pool under test learns of it only from its own
    // closed socket.
    Client admin(Options{.addr = LocalAddr()});
    auto killed = admin.Do({"CLIENT", "KILL", "ID", std::to_string(id->integer)});
    ASSERT_TRUE(killed.has_value());
    ASSERT_EQ(killed->integer, 1);

    std::string key = testsupport::UniqueName("once");
    // The key is new, so INCR must give 1; a command that ran twice would give 2.
    auto after = c.Do({"INCR", key});
    ASSERT_TRUE(after.has_value()) << "retries " << retries << ": " << after.error().message;
    EXPECT_EQ(after->integer, 1);
    c.Do({"DEL", key});
  }
}

// A server that answers after the command time-out: the command has reached it and may have run,
// so a write is not sent again (it would run twice) while a read is, on a fresh connection.
TEST(RedisClient, ALateAnswerResendsOnlyReads) {
  struct Case {
    std::vector<std::string> command;
    int retries;
    bool succeeds;
    int arrivals;
  };
  // The lower-case zscore shows that a read is recognised whatever the case of its name. The last
  // case has no retries left, so even a read fails after one arrival.
  for (const Case& tc : {Case{{"INCR", "k"}, 1, false, 1}, Case{{"SET", "k", "v"}, 1, false, 1},
                         Case{{"GET", "k"}, 1, true, 2}, Case{{"zscore", "k", "m"}, 1, true, 2},
                         Case{{"GET", "k"}, 0, false, 1}}) {
    testsupport::RedisDouble slow([](const testsupport::RedisDouble::Command&, int earlier) {
      // Only the first command is late; "$1\r\n7" answers a read and a write alike.
      return testsupport::RedisAnswer{.resp = "$1\r\n7\r\n",
                                      .delay = std::chrono::milliseconds(earlier == 0 ? 600 : 0)};
    });
    // The first answer comes after 600 ms, well past the 150 ms time-out; a resend finds one
    // earlier command and is answered at once.
    Client c(Options{.addr = slow.addr(), .command_timeout = std::chrono::milliseconds(150), .max_retries = tc.retries});
    auto r = c.Do(tc.command);
    std::string name = tc.command[0];
    // The double is asked for its count by the upper-case name, so "zscore" is looked up as
    // "ZSCORE".
    for (char& ch : name) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    EXPECT_EQ(r.has_value(), tc.succeeds) << name << " retries " << tc.retries;
    if (r) {
      EXPECT_EQ(r->str, "7");
    }
    EXPECT_EQ(slow.Count(name), tc.arrivals) << name << " retries " << tc.retries;
  }
}

TEST(RedisClient, UnreachableServerNamesTheAddress) {
  std::string addr = "127.0.0.1:" + std::to_string(testsupport::FreePort());
  Client c(Options{.addr = addr});
  auto r = c.Ping();
  ASSERT_FALSE(r.has_value());
  EXPECT_NE(r.error().message.find(addr), std::string::npos) << r.error().message;
}

TEST(RedisClient, PoolIsSafeUnderConcurrentUse) {
  // Eight threads share three connections, so callers must wait for one another; 8 times 50
  // increments make the 400 read at the end, and a lost or doubled one would show.
  Client c(Options{.addr = LocalAddr(), .pool_size = 3});
  std::string key = testsupport::UniqueName("count");
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 50; ++i) ASSERT_TRUE(c.Do({"INCR", key}).has_value());
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(c.Do({"GET", key})->str, "400");
  c.Do({"DEL", key});
}

TEST(RedisParseDb, UnsignedDecimalElseZero) {
  struct Case {
    const char* text;
    unsigned db;
  };
  // Signs, blanks and trailing letters make the whole text invalid instead of being skipped, so
  // "2x" gives 0 and not 2. The last number doesn't fit in 32 bits and gives 0 as well.
  for (Case c : {Case{"", 0}, Case{"0", 0}, Case{"3", 3}, Case{"63", 63}, Case{"abc", 0}, Case{"-1", 0},
                 Case{"+2", 0}, Case{"2x", 0}, Case{" 2", 0}, Case{"99999999999", 0}})
    EXPECT_EQ(ParseDb(c.text), c.db) << '"' << c.text << '"';
}

}  // namespace
}  // namespace plindor::redis
