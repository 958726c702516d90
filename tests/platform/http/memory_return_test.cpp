#include "plindor/platform/http/memory_return.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace plindor::http {
namespace {

using namespace std::chrono_literals;

bool TrimsComeTo(const MemoryReturn& memory, unsigned long n) {
  for (auto until = std::chrono::steady_clock::now() + 5s; std::chrono::steady_clock::now() < until;) {
    if (memory.Trims() >= n) return memory.Trims() == n;
    std::this_thread::sleep_for(5ms);
  }
  return false;
}

// The first ask trims at once; the asks within the pause after it share one trim at its end:
// never one per ask, and the last ask is never left without its trim.
TEST(MemoryReturn, AsksWithinAPauseShareOneTrim) {
  MemoryReturn memory(1s);
  memory.Ask();
  ASSERT_TRUE(TrimsComeTo(memory, 1));
  for (int i = 0; i < 1000; ++i) memory.Ask();
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(memory.Trims(), 1u) << "within the pause";
  EXPECT_TRUE(TrimsComeTo(memory, 2));
  std::this_thread::sleep_for(1500ms);
  EXPECT_EQ(memory.Trims(), 2u) << "nothing asked since";
}

}  // namespace
}  // namespace plindor::http
