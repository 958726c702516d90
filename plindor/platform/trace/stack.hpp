// Call stacks of this process for the logs: the return addresses of the calling thread's frames,
// and their source positions (function, file and line, inlined calls included) read from the
// binary's line tables. Capturing allocates nothing; reading a position parses the tables once
// per process and each address once. Thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace plindor::trace {

inline constexpr std::size_t kMaxFrames = 64;

// Fills `out` with the calling thread's frames (each the address of its call), the caller of
// Capture first, after skipping `skip` more; returns how many were written.
std::size_t Capture(std::span<std::uintptr_t> out, int skip = 0);
// The same, ending with the first frame for which `last(pc, context)` is true: what lies above it
// costs the most to unwind.
using LastFrame = bool (*)(std::uintptr_t pc, void* context);
std::size_t Capture(std::span<std::uintptr_t> out, int skip, LastFrame last, void* context);

struct Position {
  std::string function;  // demangled; empty when unknown
  std::string file;      // empty where the binary has no line table
  int line = 0;
};

// The positions of one frame, the innermost inlined call first; never empty.
const std::vector<Position>& Resolve(std::uintptr_t pc);

// Two lines per position, as "function\n\tfile:line\n" ("\t?" without a line table).
std::string Format(std::span<const std::uintptr_t> pcs);

}  // namespace plindor::trace
