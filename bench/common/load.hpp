// The C++ benchmarks' readings of the machine, all through bench/common/load.py (the watcher's
// file is BENCH_LOAD, which bench/common/servers.sh exports, or WatchThisProcess starts one): the
// busy rule over a run, a process's peak memory, and the processor time the database server
// spends on one process's connections. Safe to call from any thread but WatchThisProcess.
#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <utility>

namespace bench {

double Processors();

// Starts a watcher of this process into `file` (and of `db_port`'s server threads serving it,
// when not 0) unless BENCH_LOAD names one already, and waits until it has sampled as long as a
// run's "before" (BENCH_BEFORE, 5 s). The watcher ends within a second of this process.
void WatchThisProcess(const std::string& file, int db_port = 0);

// The busy rule over one run (bench/common/load.py judge).
struct Stretch {
  bool busy = true;  // also when the watcher can't be read: a run is never judged on a guess
  std::string line;  // the load and other work before and during the run, as printed
};

// A timed run's start, judged once it has ended.
class RunClock {
 public:
  RunClock() : start_(std::chrono::system_clock::now()) {}
  Stretch Judge() const;

 private:
  std::chrono::system_clock::time_point start_;
};

// The kernel's peak resident size of the process starts again from the current one.
void ResetPeak(int pid);
// The process's peak resident size since, in MB; 0 when it can't be read.
double PeakMb(int pid);

// The processor time the database server spends on one process's connections (a back end's): the
// server threads serving the connections whose client ends are its sockets (the server's process
// list names each connection's thread), read from /proc. Other clients of the server, the
// driver's own connections included, do not count.
class ConnectionTime {
 public:
  // A connection's server thread and the processor time it had used, by connection id.
  using Snapshot = std::map<long, std::pair<long, double>>;

  ConnectionTime(int pid, int db_port);
  // Why the time can't be read; empty when it can.
  const std::string& Unavailable() const { return why_; }
  std::optional<Snapshot> Take() const;
  // The time between two snapshots of the connections held at both. A connection opened in
  // between is left out (`opened`): its thread may have served another client before.
  static double Between(const Snapshot& a, const Snapshot& b, int& opened);

 private:
  int pid_, db_port_;
  std::string why_;
};

}  // namespace bench
