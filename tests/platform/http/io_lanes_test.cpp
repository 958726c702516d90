#include "plindor/platform/http/io_lanes.hpp"

#include "plindor/platform/tasks/blocking.hpp"
#include "tests/support/wait.hpp"

#include <gtest/gtest.h>
#include <boost/asio/post.hpp>

#include <atomic>
#include <chrono>
#include <future>
#include <optional>
#include <thread>

namespace plindor::http {
namespace {

using namespace std::chrono_literals;

// Lane 1 of two with two connections, its thread running: a chain there has a helper kept for it.
class KeptHelpers : public ::testing::Test {
 protected:
  void Start(std::chrono::milliseconds watch_tick) {
    lanes_.emplace(2, watch_tick);
    lane().connections.fetch_add(2);
    lanes_->StartHelpers();
    io_ = std::thread([this] { RunLane(lane(), 0us); });
  }
  void TearDown() override {
    lanes_->Stop();
    io_.join();
  }
  IoLane& lane() { return (*lanes_)[1]; }

  // Runs `chain` as the lane's thread runs a cheap chain; `other` is the lane's other work, posted
  // while the chain runs: the thread that ran it, once it has.
  template <class Chain>
  std::thread::id RunChain(Chain chain) {
    std::promise<std::thread::id> other;
    std::shared_future<std::thread::id> other_ran = other.get_future().share();
    std::promise<void> ended;
    boost::asio::post(lane().ioc, [&] {
      bool helper = false;
      EXPECT_TRUE(lanes_->EnterChain(lane(), helper));
      EXPECT_TRUE(helper);
      {
        KeptHelperScope kept(*lanes_, lane());
        boost::asio::post(lane().ioc, [&] { other.set_value(std::this_thread::get_id()); });
        chain(other_ran);
      }
      lanes_->LeaveChain(lane(), helper);
      ended.set_value();
    });
    ended.get_future().wait();
    return other_ran.get();
  }

  std::optional<IoLanes> lanes_;
  std::thread io_;
};

// A chain that ends without waiting wakes no helper: the lane's other work waits the microseconds
// until it ends and runs on the lane's own thread. One that says it will wait calls the helper in,
// which serves the lane meanwhile; the helper goes back once the chain ends.
TEST_F(KeptHelpers, AreCalledInOnlyWhenTheChainWaits) {
  Start(0ms);  // no watch: only the chain's word calls a helper in
  std::thread::id chain_thread;
  auto ran_on = RunChain([&](auto&) {
    chain_thread = std::this_thread::get_id();
    EXPECT_EQ(lane().help.load(), IoLane::kKept);
  });
  EXPECT_EQ(ran_on, chain_thread);
  EXPECT_EQ(lane().help.load(), IoLane::kNoHelper);

  ran_on = RunChain([&](const std::shared_future<std::thread::id>& other_ran) {
    chain_thread = std::this_thread::get_id();
    tasks::BeforeBlocking();
    EXPECT_EQ(lane().help.load(), IoLane::kHelping);
    tasks::BeforeBlocking();  // once only
    // Blocks the lane's thread until the other work has run: only the helper can run it.
    other_ran.wait();
  });
  EXPECT_NE(ran_on, chain_thread);
  // Free again: a later chain keeps one as the first did.
  RunChain([&](auto&) {});
}

// A chain that waits without saying so still gets its helper: the watch calls it in, also when
// it slept for want of chains (as it does at an operator's pace) until this one kept its helper.
TEST_F(KeptHelpers, TheWatchCallsInTheHelperOfAChainThatWaitsUnannounced) {
  Start(5ms);
  for (int round = 0; round < 2; ++round) {
    ASSERT_TRUE(testsupport::WaitFor([&] { return lanes_->WatchIdle(); }, 10s)) << round;
    std::thread::id chain_thread;
    auto ran_on = RunChain([&](const std::shared_future<std::thread::id>& other_ran) {
      chain_thread = std::this_thread::get_id();
      other_ran.wait();
    });
    EXPECT_NE(ran_on, chain_thread) << round;
  }
}

// The engine's run and its stop both end the lanes, on two threads: the one that comes second
// returns only once no helper runs a handler any more, since what follows a stop (ending the
// websockets) needs the lanes' contexts run by nobody. A helper is kept in a handler here until
// the second stop has returned, or for a moment when it rightly hasn't.
TEST(IoLanesStop, ASecondStopWaitsForTheHelpersTheFirstIsJoining) {
  IoLanes lanes(2, 0ms);
  IoLane& lane = lanes[1];
  lane.connections.fetch_add(2);
  lanes.StartHelpers();
  bool helper = false;
  ASSERT_TRUE(lanes.EnterChain(lane, helper));
  ASSERT_TRUE(helper);
  lanes.CallHelper(lane);  // no thread of the lane's own: only the helper runs its context
  std::atomic<bool> started{false}, second_returned{false}, handler_ended{false};
  boost::asio::post(lane.ioc, [&] {
    started = true;
    testsupport::WaitFor([&] { return second_returned.load(); }, 300ms);
    handler_ended = true;
  });
  ASSERT_TRUE(testsupport::WaitFor([&] { return started.load(); }));
  std::thread first([&] { lanes.Stop(); });
  ASSERT_TRUE(testsupport::WaitFor([&] { return lane.ioc.stopped(); }));  // the first has taken the helpers
  bool ended_at_return = false;
  std::thread second([&] {
    lanes.Stop();
    ended_at_return = handler_ended.load();
    second_returned = true;
  });
  second.join();
  first.join();
  EXPECT_TRUE(ended_at_return);
}

}  // namespace
}  // namespace plindor::http
