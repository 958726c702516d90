// Gives the heap memory that large request bodies left free back to the system, at most once a
// `pause`, on a thread of its own: a trim walks every arena and takes milliseconds, too much to
// pay on the request that freed the memory. What a body leads to is also freed a moment later on
// other threads (its operation record, once sent), so a few more trims follow the last ask, a
// pause apart. Asking costs an atomic exchange. Thread-safe.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace plindor::http {

class MemoryReturn {
 public:
  explicit MemoryReturn(std::chrono::milliseconds pause = std::chrono::seconds(1));
  ~MemoryReturn();
  MemoryReturn(const MemoryReturn&) = delete;
  MemoryReturn& operator=(const MemoryReturn&) = delete;

  // The memory goes back soon: at once when the last trim is a pause ago, else a pause after it;
  // then a few times more, a pause apart.
  void Ask();
  static constexpr int kTrimsPerAsk = 5;
  // Trims done so far.
  unsigned long Trims() const { return trims_.load(); }

 private:
  void Run();

  const std::chrono::milliseconds pause_;
  std::atomic<bool> asked_{false};
  std::atomic<unsigned long> trims_{0};
  std::mutex mu_;
  std::condition_variable cv_;
  bool stop_ = false;
  std::thread thread_;  // last: it starts once the rest is there
};

}  // namespace plindor::http
