// One measured run of a benchmark's work on a fresh process of the benchmark's own program, so that
// its peak memory is measured above that process's start and not above an earlier run's heap. The
// parent runs `<program> --run <args...> <result file>` and waits; the child measures its work with
// Measure and writes the result with WriteFreshRun. Not thread-safe: the parent forks.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace bench {

struct FreshRun {
  double seconds = 0, peak_mb = 0;  // peak_mb: the peak resident size above the work's start
  std::string wrong;                // empty: the run's result passed its check
};

// The time of `work` in this process and its peak resident size above the start.
FreshRun Measure(const std::function<void()>& work);

// The child's end: `r` into the result file, the last argument the parent gave.
void WriteFreshRun(const std::string& file, const FreshRun& r);

// Runs this program as `<program> --run <args...> <result file>`, waits for it and reads what it
// wrote; `wrong` names the exit status when it wrote nothing.
FreshRun OnFreshProcess(const std::vector<std::string>& args);

}  // namespace bench
