// Call stacks of the exporter for its fatal lines: the return addresses of the calling thread's
// frames, and their function names and source lines read from the binary's own tables (line
// tables where the build keeps them, the symbol table otherwise). Capturing allocates nothing.
// Thread-safe.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace vandrel::trace {

inline constexpr std::size_t kMaxFrames = 64;

// Fills out with the calling thread's frames, the caller of Capture first, after skipping skip
// more; returns how many were written.
std::size_t Capture(std::span<std::uintptr_t> out, int skip = 0);

// A captured stack, small enough to travel inside an exception.
struct Frames {
  std::array<std::uintptr_t, kMaxFrames> pcs{};
  std::size_t count = 0;
  std::span<const std::uintptr_t> view() const { return {pcs.data(), count}; }
};

// Two lines a frame, the innermost inlined call first: "function\n\tfile:line\n" ("\t?" where the
// binary has no line table, the address where it names no function).
std::string Format(std::span<const std::uintptr_t> pcs);

}  // namespace vandrel::trace
