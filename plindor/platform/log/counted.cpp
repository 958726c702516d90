#include "plindor/platform/log/counted.hpp"

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace plindor::log {

// Every bound and the reporter's state, under one lock.
struct CountedBounds {
  std::mutex mu;
  std::condition_variable counted;  // the first count since the last lines
  std::condition_variable written;  // the lines taken up were written
  std::vector<CountedBound*> bounds;
  bool any = false;         // a count since the lines were last taken
  int writing = 0;          // callers writing lines they took up
  bool reporting = false;   // the reporter runs
  std::uint64_t resets = 0;

  static std::atomic<CountedBounds*>& Current() {
    static std::atomic<CountedBounds*> current{First()};
    return current;
  }

  // Takes up what every bound counted; the lock is held.
  std::vector<std::pair<CountedBound*, std::vector<FormLimiter::LeftOut>>> Take() {
    std::vector<std::pair<CountedBound*, std::vector<FormLimiter::LeftOut>>> lines;
    for (CountedBound* b : bounds)
      if (b->limiter_.HasLeftOut()) lines.emplace_back(b, b->limiter_.TakeLeftOut());
    any = false;
    return lines;
  }

  // Writes what Take gave, outside the lock, and tells a reset waiting for it.
  void Write(std::unique_lock<std::mutex>& lock,
             std::vector<std::pair<CountedBound*, std::vector<FormLimiter::LeftOut>>> lines) {
    if (lines.empty()) return;
    ++writing;
    lock.unlock();
    for (auto& [bound, left] : lines) bound->report_(left, bound->per_second());
    lock.lock();
    --writing;
    written.notify_all();
  }

  void Report() {
    ::pthread_setname_np(::pthread_self(), "log-counts");
    std::unique_lock lock(mu);
    for (;;) {
      counted.wait(lock, [this] { return any; });
      // A second's worth in one line; a reset meanwhile forgets what this one was woken for.
      std::uint64_t at = resets;
      lock.unlock();
      std::this_thread::sleep_for(std::chrono::seconds(1));
      lock.lock();
      if (at == resets) Write(lock, Take());
    }
  }

  // The lock is held.
  void Reset() {
    for (CountedBound* b : bounds) b->limiter_.Reset();
    any = false;
    ++resets;
  }

  // The lock is held.
  void Counted() {
    if (any) return;
    any = true;
    if (!reporting) {
      reporting = true;
      std::thread([this] { Report(); }).detach();
    }
    counted.notify_one();
  }

 private:
  static CountedBounds* First() {
    ::pthread_atfork([] { Current().load()->mu.lock(); },
                     [] { Current().load()->mu.unlock(); },
                     [] {
                       // The reporter did not come along, and a line it was writing never ends: the
                       // child goes on with the counts under a lock of its own; the old one stays held.
                       CountedBounds* old = Current().load();
                       auto* fresh = new CountedBounds;
                       fresh->bounds = old->bounds;
                       for (CountedBound* b : fresh->bounds)
                         if (b->limiter_.HasLeftOut()) fresh->any = true;
                       Current().store(fresh);
                     });
    return new CountedBounds;  // never destroyed: the reporter and late lines may use it
  }
};

namespace {

std::int64_t SteadySecond() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

CountedBound& CountedBound::Make(std::uint32_t per_second, std::size_t keys_held, Report report) {
  auto* b = new CountedBound(per_second, keys_held, report);
  CountedBounds* all = CountedBounds::Current().load();
  std::lock_guard lock(all->mu);
  all->bounds.push_back(b);
  return *b;
}

bool CountedBound::Admit(std::string_view key, const std::function<std::string()>& example) {
  std::int64_t second = SteadySecond();
  CountedBounds* all = CountedBounds::Current().load(std::memory_order_acquire);
  std::lock_guard lock(all->mu);
  if (limiter_.Admit(key, second, example)) return true;
  all->Counted();
  return false;
}

void ResetCountsForTest() {
  CountedBounds* all = CountedBounds::Current().load();
  std::unique_lock lock(all->mu);
  all->written.wait(lock, [all] { return all->writing == 0; });
  all->Reset();
}

void WriteCountsNow() {
  CountedBounds* all = CountedBounds::Current().load();
  std::unique_lock lock(all->mu);
  all->Write(lock, all->Take());
}

}  // namespace plindor::log
