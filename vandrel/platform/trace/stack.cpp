/*
 * Records the calling thread's stack as bare addresses and turns such addresses into text later.
 * For the capture, the unwinder calls back once per frame and the callback writes into the
 * caller's span. For the text, libbacktrace is asked for source lines, then for a symbol, and the
 * bare address is the last resort, so each address yields at least one position. The two halves
 * share nothing but the list of addresses; the lookup state is built on first use.
 */
#include "vandrel/platform/trace/stack.hpp"

#include <backtrace.h>
#include <cxxabi.h>
#include <unwind.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <vector>

namespace vandrel::trace {

namespace {

struct StackWalk {
  std::span<std::uintptr_t> out;
  std::size_t n = 0;
  int skip = 0;
};

_Unwind_Reason_Code OnStackFrame(_Unwind_Context* context, void* data) {
  auto* w = static_cast<StackWalk*>(data);
  int before_insn = 0;
  std::uintptr_t pc = _Unwind_GetIPInfo(context, &before_insn);
  if (pc == 0) return _URC_END_OF_STACK;
  if (w->skip > 0) {
    --w->skip;
    return _URC_NO_REASON;
  }
  // A return address points past its call; one byte back lies inside it.
  w->out[w->n++] = before_insn ? pc : pc - 1;
  // Stopping at the last slot keeps the next call from writing past the span; Capture has already
  // turned away an empty one.
  return w->n == w->out.size() ? _URC_END_OF_STACK : _URC_NO_REASON;
}

struct FramePosition {
  std::string function;
  std::string file;
  int line = 0;
};

void IgnoreTraceError(void*, const char*, int) {}

backtrace_state* TraceState() {
  static backtrace_state* state = backtrace_create_state(nullptr, /*threaded=*/1, IgnoreTraceError, nullptr);
  return state;
}

std::string DemangleSymbol(const char* name) {
  if (!name) return {};
  int status = 0;
  std::unique_ptr<char, decltype(&std::free)> out(abi::__cxa_demangle(name, nullptr, nullptr, &status), &std::free);
  // A name that is not a mangled C++ one, such as main, fails to demangle and is returned
  // unchanged.
  return status == 0 && out ? std::string(out.get()) : std::string(name);
}

int OnFrameLine(void* data, std::uintptr_t, const char* file, int line, const char* function) {
  auto* positions = static_cast<std::vector<FramePosition>*>(data);
  // An address without line data comes with both names null; adding nothing leaves the list empty,
  // which sends LookUp on to the symbol table.
  if (file || function) positions->push_back({DemangleSymbol(function), file ? file : "", line});
  return 0;
}

void OnFrameSymbol(void* data, std::uintptr_t, const char* symbol, std::uintptr_t, std::uintptr_t) {
  auto* positions = static_cast<std::vector<FramePosition>*>(data);
  if (symbol) positions->push_back({DemangleSymbol(symbol), "", 0});
}

std::vector<FramePosition> LookUp(std::uintptr_t pc) {
  std::vector<FramePosition> positions;
  // libbacktrace's allocator leaks when two threads meet in it
  static std::mutex one_at_a_time;
  std::lock_guard lock(one_at_a_time);
  if (backtrace_state* s = TraceState()) {
    backtrace_pcinfo(s, pc, OnFrameLine, IgnoreTraceError, &positions);
    if (positions.empty()) backtrace_syminfo(s, pc, OnFrameSymbol, IgnoreTraceError, &positions);
  }
  if (positions.empty()) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%zx", static_cast<std::size_t>(pc));
    positions.push_back({text, "", 0});
  }
  return positions;
}

}  // namespace

[[gnu::noinline]] std::size_t Capture(std::span<std::uintptr_t> out, int skip) {
  if (out.empty()) return 0;
  // With skip 1 the walk drops two frames, Capture and its caller.
  StackWalk w{out, 0, skip + 1};  // and Capture's own frame
  _Unwind_Backtrace(OnStackFrame, &w);
  return w.n;
}

std::string Format(std::span<const std::uintptr_t> pcs) {
  std::string out;
  for (std::uintptr_t pc : pcs) {
    for (const FramePosition& p : LookUp(pc)) {
      out += p.function.empty() ? "?" : p.function;
      out += "\n\t";
      out += p.file.empty() ? "?" : p.file + ":" + std::to_string(p.line);
      out += '\n';
    }
  }
  return out;
}

}  // namespace vandrel::trace
