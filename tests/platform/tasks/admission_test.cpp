#include "plindor/platform/tasks/admission.hpp"

#include "plindor/config/db.hpp"
#include "plindor/platform/http/engine.hpp"
#include "plindor/platform/orm/handle.hpp"
#include "plindor/platform/processors.hpp"
#include "plindor/platform/tasks/peer_bound.hpp"
#include "plindor/service/core/user_password.hpp"

#include <gtest/gtest.h>

namespace plindor::tasks {
namespace {

// The engine's threads, the login lane's and the pools' places derived from the processors: every
// chain of a kind the engine may run finds room among a pool's or a peer's waiters, whatever the
// pool's size.
TEST(Admission, ThePoolsAndPeersTakeEveryChainTheEngineRunsOnAnyProcessors) {
  struct Case {
    unsigned processors;
    unsigned lanes;
    int cheap_chains, heavy_chains;
    int cheap_held_small, cheap_held_large;  // of a pool of 20 connections, of 50
  };
  for (const Case& c : {
           Case{2, 3, 4, 24 + 8 + 1, 4, 4},
           Case{6, 9, 8, 24 + 8 + 3, 8, 8},
           Case{15, 22, 21, 24 + 8 + 7, 16, 21},
       }) {
    SCOPED_TRACE(c.processors);
    ChainThreads engine = http::ChainThreadsOf(http::EngineOptions{}, c.processors);
    EXPECT_EQ(engine.lanes, c.lanes);
    EXPECT_EQ(engine.lanes, IoThreadsFor(c.processors));
    ChainThreads logins{.ranked = service::PasswordThreads("", c.processors)};
    ChainsAtOnce engine_chains = ChainsOf(engine), login_chains = ChainsOf(logins);
    EXPECT_EQ(engine_chains.cheap + login_chains.cheap, c.cheap_chains);
    EXPECT_EQ(engine_chains.heavy + login_chains.heavy, c.heavy_chains);

    ChainThreadsScope serving(engine), logging_in(logins);
    ASSERT_EQ(ChainsNow().cheap, c.cheap_chains);
    ASSERT_EQ(ChainsNow().heavy, c.heavy_chains);
    struct Pool {
      int connections, cheap_held;
    };
    for (const Pool& pool : {Pool{config::kSmallPoolConnections, c.cheap_held_small},
                             Pool{config::kLargePoolConnections, c.cheap_held_large}}) {
      SCOPED_TRACE(pool.connections);
      orm::PoolOptions o;
      o.max_cheap_held = config::CheapChainsPerPool(pool.connections, c.lanes);
      EXPECT_EQ(o.max_cheap_held, pool.cheap_held);
      EXPECT_GE(WaitingBound(WaitClass::kCheap, o.max_cheap_held, o.max_cheap_waiting), c.cheap_chains);
      EXPECT_GE(WaitingBound(WaitClass::kHeavy, o.max_heavy_held, o.max_heavy_waiting), c.heavy_chains);
    }
    PeerLimits peer;
    EXPECT_GE(WaitingBound(WaitClass::kCheap, peer.cheap, peer.cheap_waiting), c.cheap_chains);
    EXPECT_GE(WaitingBound(WaitClass::kHeavy, peer.heavy, peer.heavy_waiting), c.heavy_chains);
  }
  EXPECT_EQ(ChainsNow().cheap, 0) << "the counts go with their owners";
  EXPECT_EQ(ChainsNow().heavy, 0);
}

// A bound that is set holds as set; none set is never below the places.
TEST(Admission, ASetBoundHoldsAndNoneIsBelowThePlaces) {
  ChainThreadsScope serving({.workers = 2});
  EXPECT_EQ(WaitingBound(WaitClass::kHeavy, 16, 3), 3);
  EXPECT_EQ(WaitingBound(WaitClass::kHeavy, 16), 16);
  EXPECT_EQ(WaitingBound(WaitClass::kHeavy, 1), 2);
  EXPECT_EQ(WaitingBound(WaitClass::kBackground, 1), 1);
}

}  // namespace
}  // namespace plindor::tasks
