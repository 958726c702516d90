#include "plindor/platform/trace/stack.hpp"

#include <gtest/gtest.h>

#include <array>

namespace plindor::trace {
namespace {

struct Walks {
  std::array<std::uintptr_t, kMaxFrames> full{}, cut{}, unmatched{};
  std::size_t full_n = 0, cut_n = 0, unmatched_n = 0;
};

// Two frames below the test: the walk ended by a known frame must meet the unwinder's frames.
[[gnu::noinline]] void Inner(Walks& w) {
  w.full_n = Capture(w.full);
  ASSERT_GT(w.full_n, 3u);
  auto is_third = [](std::uintptr_t pc, void* context) { return pc == static_cast<Walks*>(context)->full[2]; };
  w.cut_n = Capture(w.cut, 0, is_third, &w);
  auto never = [](std::uintptr_t, void*) { return false; };
  w.unmatched_n = Capture(w.unmatched, 1, never, nullptr);
  asm volatile("");  // keeps the calls above from being tail calls
}

[[gnu::noinline]] void Outer(Walks& w) {
  Inner(w);
  asm volatile("");
}

TEST(Capture, EndsAtTheLastFrameAndMatchesTheUnwinder) {
  Walks w;
  Outer(w);
  // The innermost frame is the call of each Capture in Inner; those above it are shared.
  ASSERT_EQ(w.cut_n, 3u);
  EXPECT_EQ(w.cut[1], w.full[1]);
  EXPECT_EQ(w.cut[2], w.full[2]);
  // Without a match the whole stack is walked, `skip` frames fewer.
  ASSERT_EQ(w.unmatched_n, w.full_n - 1);
  for (std::size_t i = 0; i < w.unmatched_n; ++i) EXPECT_EQ(w.unmatched[i], w.full[i + 1]) << i;
  bool outer_named = false;
  for (const Position& p : Resolve(w.cut[1])) outer_named |= p.function.find("Outer") != std::string::npos;
  EXPECT_TRUE(outer_named);
}

}  // namespace
}  // namespace plindor::trace
