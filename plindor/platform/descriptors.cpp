/*
 * Reads the soft RLIMIT_NOFILE and raises it. Raising ends by reading the limit again, so the
 * answer is what the kernel left in force, also when setrlimit refused.
 */
#include "plindor/platform/descriptors.hpp"

#include <sys/resource.h>

#include <fstream>

namespace plindor {

std::uint64_t DescriptorLimit() {
  rlimit l{};
  if (::getrlimit(RLIMIT_NOFILE, &l) != 0 || l.rlim_cur == RLIM_INFINITY) return 1024;
  return l.rlim_cur;
}

std::uint64_t RaiseDescriptorLimit() {
  rlimit l{};
  if (::getrlimit(RLIMIT_NOFILE, &l) != 0) return DescriptorLimit();
  rlim_t want = l.rlim_max;
  if (want == RLIM_INFINITY) {
    // The kernel refuses a soft limit past fs.nr_open.
    std::uint64_t most = 0;
    std::ifstream("/proc/sys/fs/nr_open") >> most;
    // An unreadable nr_open leaves the target at the present soft limit, so nothing is raised.
    want = most ? static_cast<rlim_t>(most) : l.rlim_cur;
  }
  if (want > l.rlim_cur) {
    rlimit raised{want, l.rlim_max};
    ::setrlimit(RLIMIT_NOFILE, &raised);
  }
  return DescriptorLimit();
}

}  // namespace plindor
