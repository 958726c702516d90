// How many request chains of each kind may run at once in the process, counted from the threads
// that run them (an engine's lanes, their helpers and its workers; a ranked lane's threads). The
// database pools and the peers' bounds let as many chains of a kind wait as may run at once, so
// that a busy peer never answers busy a chain the engine let run: only a stall or a deadline
// does, and the engine's queues, which hold a request without a thread, are where contention
// waits. Safe from any thread.
#pragma once

#include "plindor/platform/tasks/wait_class.hpp"

namespace plindor::tasks {

// The threads of one owner that run request chains.
struct ChainThreads {
  unsigned lanes = 0;          // I/O threads
  unsigned workers = 0;        // heavy workers
  unsigned light_workers = 0;  // heavy workers of light clients
  unsigned cheap_workers = 0;  // workers beside the heavy ones, for cheap chains
  unsigned ranked = 0;         // a ranked lane's threads (logins), whose chains count as heavy
};

struct ChainsAtOnce {
  int cheap = 0;
  int heavy = 0;
  int Of(WaitClass kind) const { return kind == WaitClass::kCheap ? cheap : kind == WaitClass::kHeavy ? heavy : 0; }
};

// The chains of each kind that these threads' owner runs at once: cheap ones one fewer than its
// lanes, at least 4 (the engine's cheap turns, as many as a pool's cheap places), a heavy one on
// each heavy or light worker and ranked thread.
ChainsAtOnce ChainsOf(const ChainThreads& threads);

// Counted while an engine serves or a ranked lane runs; the registration goes with its owner.
class ChainThreadsScope {
 public:
  explicit ChainThreadsScope(ChainThreads threads);
  ~ChainThreadsScope();
  ChainThreadsScope(const ChainThreadsScope&) = delete;
  ChainThreadsScope& operator=(const ChainThreadsScope&) = delete;

 private:
  ChainsAtOnce chains_;
};

// The chains of every owner counted now.
ChainsAtOnce ChainsNow();

// How many chains of `kind` may wait for a peer or pool whose kind holds `places` at once: a set
// bound when there is one (`set` >= 0), else every chain of the kind that may run at once, and
// never fewer than the places.
int WaitingBound(WaitClass kind, int places, int set = -1);

}  // namespace plindor::tasks
