// Preloaded into a server by bench/http/run: counts heap allocations, and on SIGUSR2 writes the
// count so far to standard error as "allocations N". Calls reach glibc's allocator unchanged.
#include <signal.h>
#include <stdatomic.h>
#include <stddef.h>
#include <stdio.h>
#include <unistd.h>

extern void* __libc_malloc(size_t);
extern void* __libc_calloc(size_t, size_t);
extern void* __libc_realloc(void*, size_t);
extern void* __libc_memalign(size_t, size_t);

static atomic_ulong count;

static void Counted(void) { atomic_fetch_add_explicit(&count, 1, memory_order_relaxed); }

void* malloc(size_t n) {
  Counted();
  return __libc_malloc(n);
}
void* calloc(size_t n, size_t size) {
  Counted();
  return __libc_calloc(n, size);
}
void* realloc(void* p, size_t n) {
  Counted();
  return __libc_realloc(p, n);
}
void* aligned_alloc(size_t alignment, size_t n) {
  Counted();
  return __libc_memalign(alignment, n);
}
void* memalign(size_t alignment, size_t n) {
  Counted();
  return __libc_memalign(alignment, n);
}
int posix_memalign(void** out, size_t alignment, size_t n) {
  Counted();
  void* p = __libc_memalign(alignment, n);
  if (!p) return 12;  // ENOMEM
  *out = p;
  return 0;
}

static void Report(int sig) {
  (void)sig;
  char line[48];
  int n = snprintf(line, sizeof line, "allocations %lu\n", (unsigned long)atomic_load(&count));
  if (n > 0) (void)!write(2, line, (size_t)n);
}

__attribute__((constructor)) static void Install(void) { signal(SIGUSR2, Report); }
