#include "plindor/platform/http/memory_return.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <thread>

namespace plindor::http {
namespace {

using namespace std::chrono_literals;

bool TrimsReach(const MemoryReturn& memory, unsigned long n) {
  for (auto until = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < until;) {
    if (memory.Trims() >= n) return true;
    std::this_thread::sleep_for(5ms);
  }
  return false;
}

bool TrimsComeTo(const MemoryReturn& memory, unsigned long n) { return TrimsReach(memory, n) && memory.Trims() == n; }

// The first ask trims at once and a few times more a pause apart, for what other threads free a
// moment later; the asks within a pause share those trims: never one per ask, and the last ask
// is never left without its trims.
TEST(MemoryReturn, AsksWithinAPauseShareTheirTrims) {
  constexpr auto kPause = 1s;
  // The burst is judged only when its look at the trims was surely within the pause after the
  // first: a busy machine that held this thread longer has it tried again on a fresh one.
  std::unique_ptr<MemoryReturn> memory;
  for (int attempt = 0; !memory; ++attempt) {
    ASSERT_LT(attempt, 10) << "this thread never got to look within a pause";
    auto m = std::make_unique<MemoryReturn>(kPause);
    auto asked = std::chrono::steady_clock::now();
    m->Ask();
    ASSERT_TRUE(TrimsReach(*m, 1));
    for (int i = 0; i < 1000; ++i) m->Ask();
    std::this_thread::sleep_for(300ms);
    unsigned long trims = m->Trims();
    if (std::chrono::steady_clock::now() - asked >= kPause) continue;
    EXPECT_EQ(trims, 1u) << "within the pause";
    memory = std::move(m);
  }
  // The burst's trim a pause after the first, then those that follow it.
  EXPECT_TRUE(TrimsComeTo(*memory, 1 + MemoryReturn::kTrimsPerAsk));
  std::this_thread::sleep_for(1500ms);
  EXPECT_EQ(memory->Trims(), 1u + MemoryReturn::kTrimsPerAsk) << "nothing asked since";
}

}  // namespace
}  // namespace plindor::http
