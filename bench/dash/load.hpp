// The dashboard driver's readings of the machine, all through bench/common/load.py (found by the
// environment bench/common/servers.sh exports: BENCH_LOAD_TOOL, and BENCH_LOAD, the watcher's
// file): the busy rule over a run, the back end's peak memory, and the processor time the
// database server spends on the back end's own connections. Safe to call from any thread.
#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <utility>

namespace benchdash {

double Processors();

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

// The processor time the database server spends on the back end's own connections: the server
// threads serving the connections whose client ends are the back end's sockets (the server's
// process list names each connection's thread), read from /proc. Other clients of the server,
// the driver's own evictions included, do not count.
class ConnectionTime {
 public:
  // A connection's server thread and the processor time it had used, by connection id.
  using Snapshot = std::map<long, std::pair<long, double>>;

  ConnectionTime(int backend_pid, int db_port);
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

}  // namespace benchdash
