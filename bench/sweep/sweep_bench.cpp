// Runs the route sweep once against the served binary and prints the back end's peak resident
// memory (VmHWM) and the sweep's time. Needs the local servers: scripts/services start.
#include "tests/server/sweep/route_sweep.hpp"

#include <fmt/core.h>

#include <chrono>
#include <fstream>

namespace admintest {
namespace {

std::string PeakMemory(int pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("VmHWM:")) return line.substr(6);
  return "unknown";
}

TEST_F(RouteSweep, PeakMemoryOfTheSweep) {
  Start();
  const auto start = std::chrono::steady_clock::now();
  auto failures = SweepTable();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  fmt::print("sweep: {} routes in {:.1f} s, {} failures, {} restarts; peak resident memory of the last back end:{}\n",
             swept_, seconds, failures.size(), restarts_, PeakMemory(process->pid()));
  for (const std::string& f : failures) fmt::print("  {}\n", f.substr(0, 300));
}

}  // namespace
}  // namespace admintest
