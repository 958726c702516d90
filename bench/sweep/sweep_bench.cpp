// Runs the route sweep once against the served binary and prints the back end's peak resident
// memory (VmHWM) and the sweep's time. A route that failed fails the run (non-zero exit), the
// failures listed after the figures. Needs the local servers: scripts/services start.
#include "tests/server/sweep/route_sweep.hpp"

#include <fmt/core.h>

#include <algorithm>
#include <chrono>
#include <fstream>

namespace admintest {
namespace {

// The process's peak resident memory in kB, 0 when unknown.
long PeakKb(int pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("VmHWM:")) return std::stol(line.substr(6));
  return 0;
}

TEST_F(RouteSweep, PeakMemoryOfTheSweep) {
  Start();
  // The routes after which the peak grew by more than 10 MB, and the peak over every back end.
  std::vector<std::pair<std::string, long>> jumps;
  long peak = 0, last = 0;
  int last_pid = process->pid();
  after_route = [&](const std::string& path) {
    if (process->pid() != last_pid) last = 0, last_pid = process->pid();
    long now = PeakKb(process->pid());
    if (now - last > 10 * 1024) jumps.emplace_back(path, now - last);
    last = now;
    peak = std::max(peak, now);
  };
  const auto start = std::chrono::steady_clock::now();
  auto failures = SweepTable();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  fmt::print("sweep: {} routes in {:.1f} s, {} failures, {} restarts; back end peak resident memory {} MB\n", swept_,
             seconds, failures.size(), restarts_, peak / 1024);
  for (const auto& [path, kb] : jumps) fmt::print("  peak +{} MB after {}\n", kb / 1024, path);
  for (const std::string& f : failures) fmt::print("  {}\n", f.substr(0, 300));
  EXPECT_GT(swept_, 0u) << "no route was swept";
  EXPECT_TRUE(failures.empty()) << failures.size() << " routes failed, listed above";
}

}  // namespace
}  // namespace admintest
