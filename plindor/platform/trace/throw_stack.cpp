#include "plindor/platform/trace/throw_stack.hpp"

#include "plindor/platform/trace/stack.hpp"

#include <dlfcn.h>

#include <array>
#include <atomic>
#include <exception>

namespace plindor::trace {

namespace {

struct Thrown {
  const void* object = nullptr;
  std::size_t frames = 0;
  std::array<std::uintptr_t, kMaxFrames> pcs;
};

// A few throws per thread: a destructor that throws and catches while a fault unwinds must not
// take the fault's record.
constexpr std::size_t kKept = 4;
thread_local std::array<Thrown, kKept> t_thrown;
thread_local std::size_t t_next = 0;

// Kept out of line so that the frames to skip are always this one and the hook.
[[gnu::noinline]] void Record(const void* object) {
  Thrown& t = t_thrown[t_next++ % kKept];
  t.object = object;
  t.frames = Capture(t.pcs, 2);  // without Record and the hook
}

const void* HandledObject() {
  try {
    throw;
  } catch (const std::exception& e) {
    return dynamic_cast<const void*>(&e);
  } catch (...) {
    return nullptr;
  }
}

}  // namespace

std::string CurrentExceptionStack() {
  if (!std::current_exception() || t_next == 0) return {};
  const void* object = HandledObject();
  const Thrown* found = nullptr;
  for (std::size_t i = 0; i < kKept && i < t_next; ++i) {
    const Thrown& t = t_thrown[(t_next - 1 - i) % kKept];
    if (!object || t.object == object) {
      found = &t;
      break;
    }
  }
  if (!found) return {};
  return Format(std::span<const std::uintptr_t>(found->pcs.data(), found->frames));
}

}  // namespace plindor::trace

// Every throw of the process reaches the runtime through this symbol, also those raised inside
// the C++ library: record the stack, then hand over to the runtime's own. The type is void* here
// because the compiler declares this function itself.
extern "C" [[noreturn]] void __cxa_throw(void* object, void* type, void (*destroy)(void*)) {
  using Throw = void (*)(void*, void*, void (*)(void*));
  static std::atomic<Throw> next{nullptr};
  Throw real = next.load(std::memory_order_acquire);
  if (!real) {
    real = reinterpret_cast<Throw>(dlsym(RTLD_NEXT, "__cxa_throw"));
    if (!real) std::terminate();  // a C++ runtime linked statically: nothing to hand over to
    next.store(real, std::memory_order_release);
  }
  plindor::trace::Record(object);
  real(object, type, destroy);
  __builtin_unreachable();
}
