// Child processes started from an argument vector, never through a shell: standard output and
// error share one pipe, and each child leads its own process group so that it can be stopped
// with everything it started. Functions only; safe from any thread.
#pragma once

#include "plindor/platform/error.hpp"

#include <string>
#include <sys/types.h>
#include <vector>

namespace plindor::process {

struct Child {
  pid_t pid = -1;
  int output = -1;  // read end of the merged output; the caller closes it
};

// argv[0] is looked up in PATH when it has no slash.
Result<Child> Start(const std::vector<std::string>& argv);
// Reaps the child: an error "exit status N" or "signal: N" when it did not exit with 0.
Result<void> Wait(pid_t pid);
// Sends SIGKILL to the child's whole process group.
void KillGroup(pid_t pid);

// Starts, reads the whole merged output and waits. The output comes with the error too.
struct RunResult {
  std::string output;
  Result<void> status;
};
Result<RunResult> Run(const std::vector<std::string>& argv);

}  // namespace plindor::process
