/*
 * Runs jobs on one thread that sleeps until the earliest activation among the entries. AddFunc and
 * Stop wake it through the condition variable to look again. The mutex guards the entries and the
 * stop flag but is released while jobs run.
 */
#include "plindor/platform/cron/cron.hpp"

#include "plindor/platform/tasks/thread_name.hpp"

#include <algorithm>

namespace plindor::cron {

Cron::Cron(Clock now, std::string name) : now_(std::move(now)), name_(std::move(name)) {}

Cron::~Cron() { Stop(); }

TimePoint Cron::Now() const { return now_ ? now_() : std::chrono::system_clock::now(); }

Result<void> Cron::AddFunc(std::string_view spec, std::function<void()> job) {
  auto schedule = Schedule::Parse(spec);
  if (!schedule) return std::unexpected(schedule.error());
  TimePoint next = schedule->Next(Now());
  std::lock_guard lock(mu_);
  entries_.push_back(Entry{*schedule, std::move(job), next});
  cv_.notify_all();
  return {};
}

size_t Cron::Size() const {
  std::lock_guard lock(mu_);
  return entries_.size();
}

void Cron::Start() {
  std::lock_guard lock(mu_);
  // Stop leaves its flag set, so a stopped scheduler cannot be started again.
  if (thread_.joinable() || stop_) return;
  thread_ = std::thread([this] {
    tasks::NameThisThread(name_);
    Loop();
  });
}

void Cron::Stop() {
  {
    std::lock_guard lock(mu_);
    stop_ = true;
    cv_.notify_all();
  }
  // A job may call Stop on the scheduler's own thread, which cannot join itself.
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

void Cron::RunDue(TimePoint now) {
  std::vector<std::function<void()>> jobs;
  {
    std::lock_guard lock(mu_);
    for (auto& e : entries_) {
      if (e.next == TimePoint{} || e.next > now) continue;
      // Copied out and run after unlocking, so a job may itself call AddFunc or Stop.
      jobs.push_back(e.job);
      // Counted from now, not from the missed time, so a late job runs once.
      e.next = e.schedule.Next(now);
    }
  }
  for (auto& job : jobs) job();
}

void Cron::Loop() {
  std::unique_lock lock(mu_);
  while (!stop_) {
    TimePoint next{};
    for (const auto& e : entries_)
      if (e.next != TimePoint{} && (next == TimePoint{} || e.next < next)) next = e.next;
    TimePoint now = Now();
    if (next == TimePoint{}) {
      cv_.wait(lock);
      continue;
    }
    if (next > now) {
      // Relative wait: the clock seam need not be the system clock.
      cv_.wait_for(lock, next - now);
      continue;
    }
    lock.unlock();
    RunDue(now);
    lock.lock();
  }
}

}  // namespace plindor::cron
