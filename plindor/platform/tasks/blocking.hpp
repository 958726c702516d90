// A chain that is about to wait (for a database connection, on a peer) says so first, so that
// whoever runs it can make room meanwhile: an I/O lane calls in the helper that serves its other
// connections only then, not for every chain, since most end in microseconds. A hook belongs to
// one thread and runs at most once.
#pragma once

#include <utility>

namespace plindor::tasks {

using BlockingHook = void (*)(void*);

inline thread_local BlockingHook t_blocking_hook = nullptr;
inline thread_local void* t_blocking_arg = nullptr;

// Before a wait: runs the thread's hook, if any, once.
inline void BeforeBlocking() {
  if (BlockingHook hook = std::exchange(t_blocking_hook, nullptr)) hook(t_blocking_arg);
}

// The hook of the chain this thread runs, until the scope ends.
class BlockingHookScope {
 public:
  BlockingHookScope(BlockingHook hook, void* arg)
      : previous_(std::exchange(t_blocking_hook, hook)), previous_arg_(std::exchange(t_blocking_arg, arg)) {}
  ~BlockingHookScope() {
    t_blocking_hook = previous_;
    t_blocking_arg = previous_arg_;
  }
  BlockingHookScope(const BlockingHookScope&) = delete;
  BlockingHookScope& operator=(const BlockingHookScope&) = delete;

 private:
  BlockingHook previous_;
  void* previous_arg_;
};

}  // namespace plindor::tasks
