#include "plindor/platform/trace/stack.hpp"

#include <backtrace.h>
#include <cxxabi.h>
#include <pthread.h>
#include <unwind.h>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace plindor::trace {

namespace {

struct Walk {
  std::span<std::uintptr_t> out;
  std::size_t n = 0;
  int skip = 0;
  LastFrame last = nullptr;
  void* context = nullptr;
};

_Unwind_Reason_Code OnUnwind(_Unwind_Context* context, void* data) {
  auto* w = static_cast<Walk*>(data);
  int before_insn = 0;
  std::uintptr_t pc = _Unwind_GetIPInfo(context, &before_insn);
  if (pc == 0) return _URC_END_OF_STACK;
  if (w->skip > 0) {
    --w->skip;
    return _URC_NO_REASON;
  }
  // A return address points past its call; one byte back lies inside it.
  std::uintptr_t call = before_insn ? pc : pc - 1;
  w->out[w->n++] = call;
  if (w->last && w->last(call, w->context)) return _URC_END_OF_STACK;
  return w->n == w->out.size() ? _URC_END_OF_STACK : _URC_NO_REASON;
}

void Ignore(void*, const char*, int) {}

backtrace_state* State() {
  static backtrace_state* state = backtrace_create_state(nullptr, /*threaded=*/1, Ignore, nullptr);
  return state;
}

std::string Demangle(const char* name) {
  if (!name) return {};
  int status = 0;
  std::unique_ptr<char, decltype(&std::free)> out(abi::__cxa_demangle(name, nullptr, nullptr, &status), &std::free);
  return status == 0 && out ? std::string(out.get()) : std::string(name);
}

int OnLine(void* data, std::uintptr_t, const char* file, int line, const char* function) {
  auto* positions = static_cast<std::vector<Position>*>(data);
  if (file || function) positions->push_back({Demangle(function), file ? file : "", line});
  return 0;
}

void OnSymbol(void* data, std::uintptr_t, const char* symbol, std::uintptr_t, std::uintptr_t) {
  auto* positions = static_cast<std::vector<Position>*>(data);
  if (symbol) positions->push_back({Demangle(symbol), "", 0});
}

std::vector<Position> Lookup(std::uintptr_t pc) {
  std::vector<Position> positions;
  // One look-up at a time: each address is looked up once per process, and libbacktrace's own
  // allocator falls back to leaking when two threads meet in it (and its locking is invisible to
  // the thread sanitizer, not being built with it).
  static std::mutex one_at_a_time;
  std::lock_guard lock(one_at_a_time);
  if (backtrace_state* s = State()) {
    backtrace_pcinfo(s, pc, OnLine, Ignore, &positions);
    if (positions.empty()) backtrace_syminfo(s, pc, OnSymbol, Ignore, &positions);
  }
  if (positions.empty()) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%zx", static_cast<std::size_t>(pc));
    positions.push_back({text, "", 0});
  }
  return positions;
}

#if PLINDOR_FRAME_POINTERS
// The end of the calling thread's stack: a frame record beyond it is not one of ours.
std::uintptr_t StackEnd() {
  thread_local const std::uintptr_t end = [] {
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) != 0) return std::uintptr_t{0};
    void* low = nullptr;
    std::size_t size = 0;
    int got = pthread_attr_getstack(&attr, &low, &size);
    pthread_attr_destroy(&attr);
    return got == 0 ? reinterpret_cast<std::uintptr_t>(low) + size : 0;
  }();
  return end;
}

// Follows the chain of frame records (saved frame pointer, return address) that code built with
// frame pointers keeps. Returns how many frames were written when `last` matched one, else 0: a
// frame of code built without them breaks the chain, which shows as a record out of order or
// outside the stack.
[[gnu::noinline]] std::size_t CaptureLinked(std::span<std::uintptr_t> out, int skip, LastFrame last,
                                            void* context) {
  const std::uintptr_t end = StackEnd();
  auto fp = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));  // CaptureLinked's own record
  ++skip;                                                                  // and Capture's frame
  std::size_t n = 0;
  while (n < out.size() && fp % alignof(std::uintptr_t) == 0 && fp + 2 * sizeof(std::uintptr_t) <= end) {
    const auto* record = reinterpret_cast<const std::uintptr_t*>(fp);
    std::uintptr_t next = record[0], ret = record[1];
    if (ret == 0) break;
    if (skip > 0) {
      --skip;
    } else {
      out[n++] = ret - 1;
      if (last(ret - 1, context)) return n;
    }
    if (next <= fp) break;
    fp = next;
  }
  return 0;
}
#endif

}  // namespace

std::size_t Capture(std::span<std::uintptr_t> out, int skip) {
  if (out.empty()) return 0;
  Walk w{out, 0, skip + 1};  // and Capture's own frame
  _Unwind_Backtrace(OnUnwind, &w);
  return w.n;
}

std::size_t Capture(std::span<std::uintptr_t> out, int skip, LastFrame last, void* context) {
  if (out.empty()) return 0;
#if PLINDOR_FRAME_POINTERS
  // The frame records are a few loads each where the unwinder reads the tables of every frame;
  // it takes over where the records do not reach a last frame.
  if (std::size_t n = CaptureLinked(out, skip, last, context)) return n;
#endif
  Walk w{out, 0, skip + 1, last, context};
  _Unwind_Backtrace(OnUnwind, &w);
  return w.n;
}

const std::vector<Position>& Resolve(std::uintptr_t pc) {
  static std::mutex mu;
  static auto* cache = new std::unordered_map<std::uintptr_t, std::vector<Position>>();  // lives with the process
  {
    std::lock_guard lock(mu);
    if (auto it = cache->find(pc); it != cache->end()) return it->second;
  }
  std::vector<Position> found = Lookup(pc);
  std::lock_guard lock(mu);
  return cache->try_emplace(pc, std::move(found)).first->second;
}

std::string Format(std::span<const std::uintptr_t> pcs) {
  std::string out;
  for (std::uintptr_t pc : pcs) {
    for (const Position& p : Resolve(pc)) {
      out += p.function.empty() ? "?" : p.function;
      out += "\n\t";
      out += p.file.empty() ? "?" : p.file + ":" + std::to_string(p.line);
      out += '\n';
    }
  }
  return out;
}

}  // namespace plindor::trace
