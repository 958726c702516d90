#include "plindor/platform/processors.hpp"

#include "plindor/platform/narrow.hpp"

#include <sched.h>

#include <cerrno>
#include <thread>

namespace plindor {

unsigned UsableProcessors() {
  // The mask is as wide as the kernel's processor count, which may exceed a cpu_set_t.
  for (int width = CPU_SETSIZE; width <= (1 << 16); width *= 2) {
    cpu_set_t* set = CPU_ALLOC(width);
    if (!set) break;
    std::size_t size = CPU_ALLOC_SIZE(width);
    CPU_ZERO_S(size, set);
    int read = ::sched_getaffinity(0, size, set);
    int count = read == 0 ? CPU_COUNT_S(size, set) : 0;
    bool too_narrow = read != 0 && errno == EINVAL;
    CPU_FREE(set);
    if (count > 0) return *Narrow<unsigned>(count);
    if (!too_narrow) break;
  }
  unsigned n = std::thread::hardware_concurrency();
  return n ? n : 1;
}

unsigned DefaultIoThreads() { return IoThreadsFor(UsableProcessors()); }

unsigned IoThreadsFor(unsigned n) {
  // Past what an unsigned holds no machine reaches: the mask is at most 2^16 wide.
  return n + n / 2;
}

}  // namespace plindor
