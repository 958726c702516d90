// How many descriptors this process may hold (RLIMIT_NOFILE), and raising that to what the
// system allows it: every connection holds one, and the default soft limit (often 1024) would
// let a few hundred clients take them all. Safe from any thread.
#pragma once

#include <cstdint>

namespace plindor {

// The soft limit now; 1024 when it cannot be read.
std::uint64_t DescriptorLimit();

// Raises the soft limit to the hard one (an unlimited hard limit: the kernel's most a process may
// open, fs.nr_open) and answers the soft limit it leaves.
std::uint64_t RaiseDescriptorLimit();

}  // namespace plindor
