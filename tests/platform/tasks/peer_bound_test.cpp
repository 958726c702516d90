#include "plindor/platform/tasks/peer_bound.hpp"

#include "plindor/platform/http/engine.hpp"
#include "plindor/platform/orm/handle.hpp"

#include "tests/support/wait.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <vector>

namespace plindor::tasks {
namespace {

using namespace std::chrono_literals;

// With no stall time at all a peer past its places is answered busy at once.
TEST(PeerBound, EachKindHoldsItsBoundAndIsBusyPastIt) {
  struct Case {
    WaitClass kind;
    int bound;
  };
  PeerBound bound("etcd", {.cheap = 2, .heavy = 3, .stall = 0ms});
  for (const Case& c : {Case{WaitClass::kCheap, 2}, Case{WaitClass::kHeavy, 3}}) {
    WaitClassScope scope(c.kind);
    std::vector<PeerBound::Place> held;
    for (int i = 0; i < c.bound; ++i) {
      auto place = bound.Enter();
      ASSERT_TRUE(place.has_value()) << i;
      held.push_back(std::move(*place));
    }
    auto refused = bound.Enter();
    ASSERT_FALSE(refused.has_value());
    EXPECT_TRUE(IsPeerBusy(refused.error()));
    EXPECT_EQ(refused.error().message, PeerStallText("etcd", 0ms));
    // A place given back is free for the next chain; a refusal took none.
    held.pop_back();
    EXPECT_TRUE(bound.Enter().has_value());
  }
  // The kinds count apart, and work outside a request is never refused.
  WaitClassScope heavy(WaitClass::kHeavy);
  std::vector<PeerBound::Place> held;
  for (int i = 0; i < 3; ++i) held.push_back(std::move(*bound.Enter()));
  {
    WaitClassScope cheap(WaitClass::kCheap);
    EXPECT_TRUE(bound.Enter().has_value());
  }
  WaitClassScope background(WaitClass::kBackground);
  std::vector<PeerBound::Place> many;
  for (int i = 0; i < 100; ++i) {
    auto place = bound.Enter();
    ASSERT_TRUE(place.has_value());
    many.push_back(std::move(*place));
  }
}

TEST(PeerBound, AMovedPlaceIsGivenBackOnce) {
  PeerBound bound("Redis", {.cheap = 1, .heavy = 1, .stall = 0ms});
  WaitClassScope scope(WaitClass::kHeavy);
  {
    PeerBound::Place a = std::move(*bound.Enter());
    PeerBound::Place b = std::move(a);
    PeerBound::Place c;
    c = std::move(b);
    EXPECT_FALSE(bound.Enter().has_value());
  }
  auto again = bound.Enter();
  ASSERT_TRUE(again.has_value());
  EXPECT_FALSE(bound.Enter().has_value());
}

// Hosts called through clients made per call: each host has its bound, and the keys kept are
// bounded too, a host nothing waits on giving way to a new one.
TEST(PeerBounds, EachKeyHasItsBoundAndIdleKeysGiveWay) {
  PeerBounds bounds({.cheap = 1, .heavy = 1, .stall = 0ms}, 2);
  WaitClassScope heavy(WaitClass::kHeavy);
  auto a = bounds.Enter("http://a", "版本服务");
  auto b = bounds.Enter("http://b");
  ASSERT_TRUE(a.has_value() && b.has_value());
  auto a_again = bounds.Enter("http://a", "ignored once made");
  ASSERT_FALSE(a_again.has_value());
  EXPECT_EQ(a_again.error().message, PeerStallText("版本服务", 0ms));
  EXPECT_EQ(bounds.Enter("http://b").error().message, PeerStallText("http://b", 0ms));

  // Two keys in use: a third host is busy until one of them is idle.
  auto c = bounds.Enter("http://c");
  ASSERT_FALSE(c.has_value());
  EXPECT_TRUE(IsPeerBusy(c.error()));
  EXPECT_EQ(c.error().message, PeerBusyText("外部服务", 2));
  *b = {};
  c = bounds.Enter("http://c");
  ASSERT_TRUE(c.has_value());
  EXPECT_EQ(bounds.size(), 2u);
  EXPECT_FALSE(bounds.Enter("http://a").has_value()) << "the busy key stays";
  *a = {};
  EXPECT_TRUE(bounds.Enter("http://a").has_value());
}

// A busy peer is waited for: chains past its places get them as calls end in turn, never the busy
// answer, while as many as its places wait; one more is answered busy at once.
TEST(PeerBound, ChainsPastThePlacesWaitForThemWhileCallsEnd) {
  for (WaitClass kind : {WaitClass::kHeavy, WaitClass::kCheap}) {
    SCOPED_TRACE(static_cast<int>(kind));
    PeerBound bound("Redis", {.cheap = 2, .heavy = 2, .stall = 60s});
    WaitClassScope scope(kind);
    std::vector<PeerBound::Place> held;
    for (int i = 0; i < 2; ++i) held.push_back(std::move(*bound.Enter()));
    std::vector<std::future<Result<PeerBound::Place>>> waiters;
    for (int i = 0; i < 2; ++i) {
      waiters.push_back(std::async(std::launch::async, [&bound, kind] {
        WaitClassScope scope(kind);
        return bound.Enter(PeerBound::Clock::now() + 60s);
      }));
      ASSERT_TRUE(testsupport::WaitFor([&] { return bound.waiting() == i + 1; }));
    }
    auto refused = bound.Enter();
    ASSERT_FALSE(refused.has_value()) << "a full set of waiters";
    EXPECT_EQ(refused.error().message, PeerBusyText("Redis", 2));
    // The calls end one at a time; each place goes to a waiter.
    for (auto& w : waiters) {
      held.erase(held.begin());
      auto place = w.get();
      ASSERT_TRUE(place.has_value()) << place.error().message;
      held.push_back(std::move(*place));
    }
    EXPECT_EQ(bound.waiting(), 0);
  }
}

// A stalled peer (no call ended) is answered busy once the stall time has passed since it last
// moved: the chains waiting then, and every later one at once, until a call ends.
TEST(PeerBound, AStalledPeerRefusesUntilACallEnds) {
  PeerBound bound("etcd", {.cheap = 1, .heavy = 1, .stall = 100ms});
  WaitClassScope scope(WaitClass::kHeavy);
  auto stuck = bound.Enter();
  ASSERT_TRUE(stuck.has_value());
  const auto taken = PeerBound::Clock::now();
  auto waiter = std::async(std::launch::async, [&bound] {
    WaitClassScope scope(WaitClass::kHeavy);
    return bound.Enter(PeerBound::Clock::now() + 60s);
  });
  auto refused = waiter.get();
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().message, PeerStallText("etcd", 100ms));
  EXPECT_GE(PeerBound::Clock::now() - taken, 100ms) << "not before the stall time";
  auto later = bound.Enter(PeerBound::Clock::now() + 60s);
  ASSERT_FALSE(later.has_value());
  EXPECT_EQ(later.error().message, PeerStallText("etcd", 100ms));

  *stuck = {};  // the stalled call ends
  EXPECT_TRUE(bound.Enter().has_value());
}

// Each kind moves on its own calls: cheap calls that keep ending don't hide a stall of the heavy
// ones, whose waiter is refused once no heavy call has ended for the stall time.
TEST(PeerBound, EachKindStallsOnItsOwnProgress) {
  PeerBound bound("etcd", {.cheap = 1, .heavy = 1, .stall = 150ms});
  WaitClassScope scope(WaitClass::kHeavy);
  auto stuck = bound.Enter();
  ASSERT_TRUE(stuck.has_value());
  std::atomic<bool> done{false};
  std::atomic<int> cheap_calls{0};
  auto cheap = std::async(std::launch::async, [&] {
    WaitClassScope cheap_scope(WaitClass::kCheap);
    while (!done.load()) {
      auto place = bound.Enter();
      if (place) cheap_calls.fetch_add(1);
    }
  });
  const auto came = PeerBound::Clock::now();
  auto refused = bound.Enter(PeerBound::Clock::now() + 60s);
  done.store(true);
  cheap.get();
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().message, PeerStallText("etcd", 150ms));
  EXPECT_GE(PeerBound::Clock::now() - came, 150ms);
  EXPECT_GT(cheap_calls.load(), 0);
  *stuck = {};
  EXPECT_TRUE(bound.Enter().has_value()) << "a heavy call ended";
}

// As many chains may wait as the engine runs of their kind: with the engine's threads counted, a
// chain past the places and the places' count of waiters still waits and is served.
TEST(PeerBound, AsManyWaitAsTheEngineRuns) {
  ChainThreadsScope serving({.workers = 6});
  PeerBound bound("Redis", {.cheap = 1, .heavy = 1, .stall = 60s});
  WaitClassScope scope(WaitClass::kHeavy);
  auto held = bound.Enter();
  ASSERT_TRUE(held.has_value());
  std::vector<std::future<std::string>> waiters;  // each gives its place back at once
  for (int i = 0; i < 6; ++i) {
    waiters.push_back(std::async(std::launch::async, [&bound] {
      WaitClassScope scope(WaitClass::kHeavy);
      auto place = bound.Enter(PeerBound::Clock::now() + 60s);
      return place ? std::string() : place.error().message;
    }));
    ASSERT_TRUE(testsupport::WaitFor([&] { return bound.waiting() == i + 1; }));
  }
  auto refused = bound.Enter();
  ASSERT_FALSE(refused.has_value()) << "a seventh is past every chain the engine runs";
  EXPECT_EQ(refused.error().message, PeerBusyText("Redis", 6));
  *held = {};
  for (auto& w : waiters) EXPECT_EQ(w.get(), "");
}

// One stalled peer must leave heavy workers for the others, and the database pools keep the rule
// and the busy text they answered before.
TEST(PeerBound, LeavesHeavyWorkersAndMatchesThePools) {
  EXPECT_LT(kHeavyChainsPerPeer, static_cast<int>(http::EngineOptions{}.workers));
  EXPECT_EQ(orm::PoolOptions{}.max_heavy_waiting, PeerLimits{}.heavy_waiting) << "both derived from the chains";
  EXPECT_EQ(PeerBusyText("数据库", 16), "服务器繁忙：等待数据库的请求已达上限16个，请稍后重试");
  EXPECT_TRUE(orm::IsPoolBusy(Error("x", kPeerBusyCode)));
}

}  // namespace
}  // namespace plindor::tasks
