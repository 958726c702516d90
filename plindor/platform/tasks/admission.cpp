#include "plindor/platform/tasks/admission.hpp"

#include "plindor/platform/narrow.hpp"

#include <algorithm>
#include <atomic>
#include <limits>

namespace plindor::tasks {

namespace {

std::atomic<int> g_cheap{0};
std::atomic<int> g_heavy{0};

// Past what an int holds no thread count reaches; the sum saturates rather than wraps.
int Sum(std::initializer_list<unsigned> parts) {
  long long total = 0;
  for (unsigned p : parts) total += p;
  return Narrow<int>(total).value_or(std::numeric_limits<int>::max());
}

}  // namespace

ChainsAtOnce ChainsOf(const ChainThreads& t) {
  // One cheap turn fewer than lanes, as a pool's cheap places (config::CheapChainsPerPool), at
  // least 4: past the places a chain waits on its thread, and many waiting hand the places on
  // slower than a few that run.
  const unsigned cheap = t.lanes == 0 ? 0 : std::max(4u, t.lanes - 1);
  return {.cheap = Sum({cheap}),
          .heavy = Sum({t.workers, t.light_workers, t.ranked})};
}

ChainThreadsScope::ChainThreadsScope(ChainThreads threads) : chains_(ChainsOf(threads)) {
  // Counts past what an int holds would wrap the sum: they are kept to a share of it.
  chains_.cheap = std::min(chains_.cheap, std::numeric_limits<int>::max() / 1024);
  chains_.heavy = std::min(chains_.heavy, std::numeric_limits<int>::max() / 1024);
  g_cheap.fetch_add(chains_.cheap);
  g_heavy.fetch_add(chains_.heavy);
}

ChainThreadsScope::~ChainThreadsScope() {
  g_cheap.fetch_sub(chains_.cheap);
  g_heavy.fetch_sub(chains_.heavy);
}

ChainsAtOnce ChainsNow() { return {.cheap = g_cheap.load(), .heavy = g_heavy.load()}; }

int WaitingBound(WaitClass kind, int places, int set) {
  if (set >= 0) return set;
  return std::max(places, ChainsNow().Of(kind));
}

}  // namespace plindor::tasks
