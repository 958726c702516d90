#include "plindor/platform/http/memory_return.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace plindor::http {
namespace {

using namespace std::chrono_literals;

bool TrimsComeTo(const MemoryReturn& memory, unsigned long n) {
  for (auto until = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < until;) {
    if (memory.Trims() >= n) return memory.Trims() == n;
    std::this_thread::sleep_for(5ms);
  }
  return false;
}

// The first ask trims at once and a few times more a pause apart, for what other threads free a
// moment later; the asks within a pause share those trims: never one per ask, and the last ask
// is never left without its trims.
TEST(MemoryReturn, AsksWithinAPauseShareTheirTrims) {
  MemoryReturn memory(1s);
  memory.Ask();
  ASSERT_TRUE(TrimsComeTo(memory, 1));
  for (int i = 0; i < 1000; ++i) memory.Ask();
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(memory.Trims(), 1u) << "within the pause";
  // The burst's trim a pause after the first, then those that follow it.
  EXPECT_TRUE(TrimsComeTo(memory, 1 + MemoryReturn::kTrimsPerAsk));
  std::this_thread::sleep_for(1500ms);
  EXPECT_EQ(memory.Trims(), 1u + MemoryReturn::kTrimsPerAsk) << "nothing asked since";
}

}  // namespace
}  // namespace plindor::http
