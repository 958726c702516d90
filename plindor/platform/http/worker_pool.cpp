#include "plindor/platform/http/worker_pool.hpp"

#include "plindor/platform/tasks/thread_name.hpp"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstddef>
#include <deque>
#include <mutex>


namespace plindor::http {

namespace {

using Task = std::function<void()>;

}  // namespace

void WorkerPool::Wakeups::Release(int n) {
  count_.fetch_add(n, std::memory_order_release);
  ::syscall(SYS_futex, reinterpret_cast<int*>(&count_), FUTEX_WAKE_PRIVATE, n, nullptr, nullptr, 0);
}

void WorkerPool::Wakeups::Acquire() {
  for (;;) {
    int c = count_.load(std::memory_order_acquire);
    while (c > 0)
      if (count_.compare_exchange_weak(c, c - 1, std::memory_order_acquire)) return;
    // Sleeps only while the count is still 0; a release in between makes this return at once.
    ::syscall(SYS_futex, reinterpret_cast<int*>(&count_), FUTEX_WAIT_PRIVATE, 0, nullptr, nullptr, 0);
  }
}

// Tasks in order of arrival: a bounded ring whose cells carry sequence numbers, so that a post and
// a take cost one compare-and-swap each and never a lock; each cell's task is touched only by the
// thread whose swap claimed it. Posts that find the ring full go to a locked overflow, and while
// the overflow holds any, later posts join it, so nothing overtakes an older task. The count lets
// a worker going to sleep look for work with one load.
struct WorkerPool::Queue {
  static constexpr std::size_t kCells = 1024;  // a power of two

  struct Cell {
    std::atomic<std::size_t> seq;
    Task task;
  };

  Queue() : cells(std::make_unique<Cell[]>(kCells)) {
    for (std::size_t i = 0; i < kCells; ++i) cells[i].seq.store(i, std::memory_order_relaxed);
  }

  void Push(Task t) {
    if (overflow_size.load(std::memory_order_acquire) != 0 || !TryPush(t)) {
      std::lock_guard guard(overflow_lock);
      // Emptied meanwhile: the ring takes it again unless it is still full.
      if (!overflow.empty() || !TryPush(t)) {
        overflow.push_back(std::move(t));
        overflow_size.fetch_add(1, std::memory_order_release);
      }
    }
    size.fetch_add(1, std::memory_order_seq_cst);
  }

  bool Pop(Task& out) {
    if (size.load(std::memory_order_seq_cst) == 0) return false;
    if (!TryPop(out)) {
      if (overflow_size.load(std::memory_order_acquire) == 0) return false;
      std::lock_guard guard(overflow_lock);
      // The ring first: what reached it before the overflow began is older.
      if (!TryPop(out)) {
        if (overflow.empty()) return false;
        out = std::move(overflow.front());
        overflow.pop_front();
        overflow_size.fetch_sub(1, std::memory_order_release);
      }
    }
    size.fetch_sub(1, std::memory_order_seq_cst);
    return true;
  }

  bool Empty() const { return size.load(std::memory_order_seq_cst) == 0; }

 private:
  bool TryPush(Task& t) {
    std::size_t pos = tail.load(std::memory_order_relaxed);
    for (;;) {
      Cell& c = cells[pos & (kCells - 1)];
      std::size_t seq = c.seq.load(std::memory_order_acquire);
      auto dif = static_cast<std::ptrdiff_t>(seq - pos);
      if (dif == 0) {
        if (tail.compare_exchange_weak(pos, pos + 1, std::memory_order_relaxed)) {
          c.task = std::move(t);
          c.seq.store(pos + 1, std::memory_order_release);
          return true;
        }
      } else if (dif < 0) {
        return false;  // full
      } else {
        pos = tail.load(std::memory_order_relaxed);
      }
    }
  }

  bool TryPop(Task& out) {
    std::size_t pos = head.load(std::memory_order_relaxed);
    for (;;) {
      Cell& c = cells[pos & (kCells - 1)];
      std::size_t seq = c.seq.load(std::memory_order_acquire);
      auto dif = static_cast<std::ptrdiff_t>(seq - (pos + 1));
      if (dif == 0) {
        if (head.compare_exchange_weak(pos, pos + 1, std::memory_order_relaxed)) {
          out = std::move(c.task);
          c.task = nullptr;  // what it holds goes now, not when the cell is reused
          c.seq.store(pos + kCells, std::memory_order_release);
          return true;
        }
      } else if (dif < 0) {
        return false;  // empty, or its post is still being written
      } else {
        pos = head.load(std::memory_order_relaxed);
      }
    }
  }

  std::unique_ptr<Cell[]> cells;
  alignas(64) std::atomic<std::size_t> tail{0};  // where the next post goes
  alignas(64) std::atomic<std::size_t> head{0};  // where the next take comes from
  alignas(64) std::atomic<std::size_t> size{0};
  std::atomic<std::size_t> overflow_size{0};
  std::mutex overflow_lock;
  std::deque<Task> overflow;
};

WorkerPool::WorkerPool(unsigned threads, std::string name) : queue_(std::make_unique<Queue>()) {
  if (threads == 0) threads = 1;
  threads_.reserve(threads);
  for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([this, name] { Work(name); });
}

WorkerPool::~WorkerPool() {
  stopping_.store(true);
  wake_.Release(static_cast<int>(threads_.size()));
  for (auto& t : threads_) t.join();
  while (RunOne()) {
  }
}

// The count and the sleepers are both read and written with seq_cst operations: a poster that
// misses a worker going to sleep is then seen by that worker's last look at the queue, and the
// other way round.
void WorkerPool::Post(Task task) {
  queue_->Push(std::move(task));
  if (sleepers_.load() > 0) wake_.Release();
}

bool WorkerPool::RunOne() {
  Task t;
  if (!queue_->Pop(t)) return false;
  // Two posts may have woken one sleeper: hand what remains to another instead of letting it
  // wait behind this task, which may block for long.
  if (sleepers_.load() > 0 && !queue_->Empty()) wake_.Release();
  t();
  return true;
}

// A worker out of work sleeps at once. Looking for work a while first spared a wake-up only on
// an idle machine; on a busy one it took the processor from the database the requests wait for.
void WorkerPool::Work(const std::string& name) {
  tasks::NameThisThread(name);
  while (!stopping_.load()) {
    if (RunOne()) continue;
    sleepers_.fetch_add(1);
    // Checked again after counting as a sleeper: a task posted meanwhile either shows here or
    // its poster saw the sleeper and releases the semaphore.
    if (RunOne()) {
      sleepers_.fetch_sub(1);
      continue;
    }
    wake_.Acquire();
    sleepers_.fetch_sub(1);
  }
  while (RunOne()) {
  }
}

}  // namespace plindor::http
