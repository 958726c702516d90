#include "plindor/platform/descriptors.hpp"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <fstream>

namespace {

// The soft limit goes up to the hard one (or to the kernel's most, when the hard one is
// unlimited), which every connection's descriptor counts against.
TEST(Descriptors, TheSoftLimitIsRaisedToTheHardOne) {
  rlimit before{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &before), 0);
  std::uint64_t most = before.rlim_max;
  if (before.rlim_max == RLIM_INFINITY) std::ifstream("/proc/sys/fs/nr_open") >> most;
  EXPECT_EQ(plindor::RaiseDescriptorLimit(), most);
  EXPECT_EQ(plindor::DescriptorLimit(), most);
  rlimit after{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &after), 0);
  EXPECT_EQ(after.rlim_max, before.rlim_max);  // the hard limit stays
}

}  // namespace
