// A small job scheduler: jobs with a Schedule, run one after another on the scheduler's own
// thread, named after its owner, once started. Adding jobs and stopping are safe from any thread; a job that overruns
// delays the others and skips the activations it missed.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "plindor/platform/cron/schedule.hpp"
#include "plindor/platform/error.hpp"

namespace plindor::cron {

class Cron {
 public:
  using Clock = std::function<TimePoint()>;

  // `now` is a test seam; empty means the system clock. `name` is what the thread shows (15 bytes
  // at most).
  explicit Cron(Clock now = {}, std::string name = "cron");
  ~Cron();  // stops the thread after the running job
  Cron(const Cron&) = delete;
  Cron& operator=(const Cron&) = delete;

  // Adds a job; its first activation is the schedule's next one after now.
  Result<void> AddFunc(std::string_view spec, std::function<void()> job);
  // Starts the thread; a second call does nothing.
  void Start();
  // Ends the thread after the running job; pending activations are dropped.
  void Stop();

  // Runs, on the calling thread, every job due at `now`, and schedules each one's next run.
  // The thread does the same; tests call it directly.
  void RunDue(TimePoint now);
  size_t Size() const;

 private:
  struct Entry {
    Schedule schedule;
    std::function<void()> job;
    TimePoint next;
  };
  TimePoint Now() const;
  void Loop();

  Clock now_;
  const std::string name_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::vector<Entry> entries_;
  std::thread thread_;
  bool stop_ = false;
};

}  // namespace plindor::cron
