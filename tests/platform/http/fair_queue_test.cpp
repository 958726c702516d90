#include "plindor/platform/http/fair_queue.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <span>
#include <string>
#include <vector>

namespace plindor::http {
namespace fair_queue_test {

using namespace std::chrono_literals;

// One step of a case: a client submits a task (signed in or not), a client's task ends, the
// clock moves on, or a mark "|" is put among the started tasks, to tell which started before it.
struct Step {
  enum Op { kSigned, kAnonymous, kDone, kWait, kMark } op;
  std::string key;
  std::chrono::milliseconds wait{0};
};
Step Signed(std::string key) { return {Step::kSigned, std::move(key)}; }
Step Anonymous(std::string key) { return {Step::kAnonymous, std::move(key)}; }
Step Done(std::string key) { return {Step::kDone, std::move(key)}; }
Step Wait(std::chrono::milliseconds ms) { return {Step::kWait, "", ms}; }
const Step Mark{Step::kMark, ""};

struct Case {
  const char* name;
  FairQueue::Limits limits;
  std::vector<Step> steps;
  // The tasks in the order they started, each named by its client and its number among that
  // client's submits; a refused one is "name!".
  std::vector<std::string> order;
};

void RunCases(std::span<const Case> cases);

// The order tasks start in, with the time they hold a slot set by the case's clock.
TEST(FairQueueTurns, FollowTheSlotTimeEachClientHasHeld) {
  const FairQueue::Limits one{.slots = 1, .per_client = 1, .queue_per_client = 4};
  const Case cases[] = {
      {"equal costs go round the clients",
       one,
       {Anonymous("a"), Anonymous("a"), Anonymous("a"), Anonymous("b"), Anonymous("b"), Wait(100ms), Done("a"),
        Wait(100ms), Done("b"), Wait(100ms), Done("a"), Wait(100ms), Done("b")},
       {"a1", "b1", "a2", "b2", "a3"}},
      // Round the ring it would be h1 c1 h2 c2 h3 c3.
      {"a cheap client goes ahead of one that holds its slot for seconds",
       one,
       {Signed("h"), Signed("h"), Signed("h"), Signed("c"), Signed("c"), Signed("c"), Wait(2s), Done("h"),
        Wait(10ms), Done("c"), Wait(10ms), Done("c"), Wait(10ms), Done("c"), Wait(2s), Done("h")},
       {"h1", "c1", "c2", "c3", "h2", "h3"}},
      {"a client with nothing running starts next, ahead of the backlog",
       one,
       {Signed("h"), Signed("h"), Signed("h"), Wait(1s), Done("h"), Signed("n"), Wait(1s), Done("h"), Done("n")},
       {"h1", "h2", "n1", "h3"}},
      // b holds the slot 3 s, leaves with nothing queued and comes back: it still waits behind a,
      // which has held 2 s. Forgotten, it would start first again.
      {"leaving and coming back keeps what a client has held",
       one,
       {Signed("a"), Signed("b"), Wait(1s), Signed("a"), Done("a"), Wait(3s), Done("b"), Signed("b"),
        Signed("a"), Wait(1s), Done("a"), Wait(1s), Done("a"), Done("b")},
       {"a1", "b1", "a2", "a3", "b2"}},
      // a's tasks hold the slot a third as long as b's: a has three turns to b's one.
      {"turns are shared by the time they hold",
       one,
       {Signed("a"), Signed("a"), Signed("a"), Signed("a"), Signed("b"), Signed("b"), Wait(1s), Done("a"),
        Wait(3s), Done("b"), Wait(1s), Done("a"), Wait(1s), Done("a"), Wait(3s), Done("b")},
       {"a1", "b1", "a2", "a3", "b2", "a4"}},
      // h held a slot 100 s while nobody waited for one: once n comes, that costs h no turn.
      {"slot time nobody waited for is not held against a client",
       {.slots = 2, .per_client = 1, .queue_per_client = 4},
       {Signed("k"), Signed("h"), Wait(100s), Done("h"), Signed("h"), Signed("h"), Signed("n"), Signed("n"),
        Wait(1s), Done("h"), Wait(1s), Done("n"), Done("h"), Done("n"), Done("k")},
       {"k1", "h1", "h2", "n1", "h3", "n2"}},
      {"a client that queues more keeps its place among those that have held as much",
       one,
       {Anonymous("x"), Anonymous("a"), Anonymous("b"), Anonymous("a"), Done("x"), Done("a"), Done("b"), Done("a")},
       {"x1", "a1", "b1", "a2"}},
      {"a signed-in client goes before anonymous ones, whatever it has held",
       one,
       {Signed("s"), Anonymous("x"), Signed("s"), Wait(10s), Done("s"), Wait(10s), Done("s"), Done("x")},
       {"s1", "s2", "x1"}},
      // a's second task was put in order when a had held nothing; by the time a slot is free,
      // a's first has held one for 5 s and c, come meanwhile, has held nothing.
      {"a client holding slots now goes behind one that does not",
       {.slots = 2, .per_client = 2, .queue_per_client = 4},
       {Signed("x"), Signed("a"), Signed("a"), Wait(5s), Signed("c"), Done("x"), Wait(1s), Done("a"), Done("c"),
        Done("a")},
       {"x1", "a1", "c1", "a2"}},
      {"a client runs at most its own share of the slots",
       {.slots = 4, .per_client = 2, .queue_per_client = 4},
       {Anonymous("a"), Anonymous("a"), Anonymous("a"), Anonymous("b"), Done("a"), Done("a"), Done("a")},
       {"a1", "a2", "b1", "a3"}},
      {"past its queue a client is refused at once, and others still queue",
       {.slots = 1, .per_client = 1, .queue_per_client = 1},
       {Anonymous("a"), Anonymous("a"), Anonymous("a"), Anonymous("b"), Done("a"), Done("b"), Done("a"),
        Anonymous("a")},
       {"a1", "a3!", "b1", "a2", "a4"}},
  };
  RunCases(cases);
}

// The light slots: beyond the others, for clients whose requests held a slot less than
// `light_weight` (200 ms) on average or that are not known, one of them at a time each. Here h
// holds its slot 1 s a request, and the one other slot is held all along.
TEST(FairQueueTurns, KeepTheLightSlotsForLightClients) {
  const FairQueue::Limits one_light{.slots = 1, .per_client = 1, .queue_per_client = 4, .light_slots = 1};
  const Case cases[] = {
      {"a light client starts in the light slot while a heavy one waits for the other",
       one_light,
       {Signed("h"), Wait(1s), Done("h"), Signed("h"), Signed("h"), Signed("c"), Mark, Done("c"), Done("h"),
        Done("h")},
       {"h1", "h2", "c1", "|", "h3"}},
      // Forgotten by the turns once nothing ran nor waited, h is still known heavy.
      {"a heavy client waits though the light slot is free",
       one_light,
       {Signed("h"), Wait(1s), Done("h"), Signed("x"), Signed("h"), Mark, Done("x"), Done("h")},
       {"h1", "x1", "|", "h2"}},
      {"a client holds one light slot at a time, and another takes the next",
       {.slots = 1, .per_client = 2, .queue_per_client = 4, .light_slots = 2},
       {Signed("x"), Signed("a"), Signed("a"), Signed("b"), Done("a"), Done("a"), Done("b"), Done("x")},
       {"x1", "a1", "b1", "a2"}},
      // a came first with its second request, but has held the light slot 50 ms and b nothing.
      {"the light slot goes to the light client that has held least",
       one_light,
       {Signed("x"), Signed("a"), Signed("a"), Signed("b"), Wait(50ms), Done("a"), Done("b"), Done("a"), Done("x")},
       {"x1", "a1", "b1", "a2"}},
      {"a client whose request held the light slot long waits for the other",
       one_light,
       {Signed("x"), Signed("a"), Signed("a"), Wait(1s), Done("a"), Signed("b"), Done("x"), Done("b"), Done("a")},
       {"x1", "a1", "b1", "a2"}},
      {"signed-in clients take the light slot before anonymous ones",
       one_light,
       {Signed("x"), Anonymous("p"), Anonymous("q"), Signed("s"), Done("p"), Done("s"), Done("q"), Done("x")},
       {"x1", "p1", "s1", "q1"}},
      // h, forgotten before g, is forgotten as heavy too, and comes back light.
      {"the heavy clients are remembered up to idle_clients, the latest kept",
       {.slots = 1, .per_client = 1, .queue_per_client = 4, .idle_clients = 1, .light_slots = 1},
       {Signed("h"), Wait(1s), Done("h"), Signed("g"), Wait(1s), Done("g"), Signed("x"), Signed("h"), Signed("g"),
        Mark, Done("x"), Done("h"), Done("g")},
       {"h1", "g1", "x1", "h2", "|", "g2"}},
      {"without light slots a light client waits as any",
       {.slots = 1, .per_client = 1, .queue_per_client = 4},
       {Signed("x"), Signed("c"), Mark, Done("x"), Done("c")},
       {"x1", "|", "c1"}},
  };
  RunCases(cases);
}

// Runs each case, its clock moved only by its steps.
void RunCases(std::span<const Case> cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto now = std::chrono::steady_clock::time_point{} + 1h;
    FairQueue q(c.limits, [&now] { return now; });
    std::vector<std::string> started;
    std::map<std::string, int> submits;
    for (const Step& s : c.steps) {
      if (s.op == Step::kWait) {
        now += s.wait;
      } else if (s.op == Step::kMark) {
        started.push_back("|");
      } else if (s.op == Step::kDone) {
        q.Done(s.key);
      } else {
        std::string name = s.key + std::to_string(++submits[s.key]);
        if (q.Submit(s.key, s.op == Step::kSigned, [&started, name] { started.push_back(name); }) ==
            FairQueue::Admit::kFull)
          started.push_back(name + "!");
      }
    }
    EXPECT_EQ(started, c.order);
    EXPECT_EQ(q.Waiting(), 0u);
    EXPECT_EQ(q.RunningLight(), 0u) << "every case ends its light tasks";
  }
}

// Clients that have held slots are remembered while others wait, at most `idle_clients` of them,
// the one furthest behind forgotten first; once nothing runs nor waits, none is held at all.
TEST(FairQueueTurns, RemembersABoundedNumberOfIdleClients) {
  auto now = std::chrono::steady_clock::time_point{} + 1h;
  FairQueue q({.slots = 1, .per_client = 1, .queue_per_client = 1, .idle_clients = 3}, [&now] { return now; });
  std::vector<std::string> started;
  auto task = [&started](std::string name) { return [&started, name] { started.push_back(name); }; };
  // The holder keeps the one slot but for 1 s at a time; each visitor waits for it, holds it
  // longer than the one before and leaves, owing more than the one before.
  ASSERT_EQ(q.Submit("holder", true, task("holder")), FairQueue::Admit::kStarted);
  for (int i = 1; i <= 8; ++i) {
    std::string visitor = "v" + std::to_string(i);
    ASSERT_EQ(q.Submit("holder", true, task("holder")), FairQueue::Admit::kQueued);
    ASSERT_EQ(q.Submit(visitor, true, task(visitor)), FairQueue::Admit::kQueued);
    now += 1s;
    q.Done("holder");
    ASSERT_EQ(started.back(), visitor);
    now += std::chrono::seconds(10 + i);
    q.Done(visitor);
    ASSERT_EQ(started.back(), "holder");
    EXPECT_LE(q.Clients(), 1u + 3u) << "after " << visitor;
  }
  // v1 was forgotten: it starts at the clock, ahead of the holder, which has held the slot a
  // second longer. v8 is remembered: back, it waits behind the holder.
  ASSERT_EQ(q.Submit("holder", true, task("holder")), FairQueue::Admit::kQueued);
  ASSERT_EQ(q.Submit("v1", true, task("v1 again")), FairQueue::Admit::kQueued);
  now += 1s;
  q.Done("holder");
  EXPECT_EQ(started.back(), "v1 again");
  ASSERT_EQ(q.Submit("v8", true, task("v8 again")), FairQueue::Admit::kQueued);
  q.Done("v1");
  EXPECT_EQ(started.back(), "holder");
  now += 1s;
  q.Done("holder");
  EXPECT_EQ(started.back(), "v8 again");
  q.Done("v8");
  EXPECT_EQ(q.Running(), 0u);
  EXPECT_EQ(q.Waiting(), 0u);
  EXPECT_EQ(q.Clients(), 0u);
}

// A client's weight is the slot time its requests held, the latest counting a quarter; a client
// not known weighs nothing. Kept while it is remembered (another client holds the slots meanwhile).
TEST(FairQueueTurns, WeighsEachClientByTheSlotTimeItsRequestsHeld) {
  auto now = std::chrono::steady_clock::time_point{} + 1h;
  FairQueue q({.slots = 2, .per_client = 1, .queue_per_client = 4}, [&now] { return now; });
  auto nothing = [] {};
  EXPECT_EQ(q.Weight("heavy"), 0ns);
  ASSERT_EQ(q.Submit("other", true, nothing), FairQueue::Admit::kStarted);
  ASSERT_EQ(q.Submit("heavy", true, nothing), FairQueue::Admit::kStarted);
  ASSERT_EQ(q.Submit("heavy", true, nothing), FairQueue::Admit::kQueued);
  now += 2s;
  q.Done("heavy");  // its second starts
  EXPECT_EQ(q.Weight("heavy"), 2s);
  now += 6s;
  q.Done("heavy");
  EXPECT_EQ(q.Weight("heavy"), 3s) << "2 s and a quarter of the 4 s more of 6 s";
  ASSERT_EQ(q.Submit("light", true, nothing), FairQueue::Admit::kStarted);
  EXPECT_EQ(q.Weight("light"), 0ns);
  now += 10ms;
  q.Done("light");
  EXPECT_EQ(q.Weight("heavy"), 3s);
  q.Done("other");
}

}  // namespace fair_queue_test
}  // namespace plindor::http
