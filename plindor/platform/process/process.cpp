/*
 * Runs a program with its stdout and stderr merged into one pipe, and reports how it ended. Start
 * spawns the child in its own process group, Wait reaps it, and Run does both, collecting the
 * output in between. A caller using Start directly must close the returned descriptor and wait for
 * the pid.
 */
#include "plindor/platform/process/process.hpp"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace plindor::process {

Result<Child> Start(const std::vector<std::string>& argv) {
  if (argv.empty()) return Fail("no program to run");
  int fds[2];
  // Close-on-exec drops the original pipe ends in the child; the dup2 copies on stdout and stderr
  // lack the flag and survive.
  if (::pipe2(fds, O_CLOEXEC) != 0) return Fail(std::string("pipe: ") + std::strerror(errno));

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attr);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDERR_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  // Group 0 makes the child's pid its group id, which KillGroup relies on.
  posix_spawnattr_setpgroup(&attr, 0);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGTERM);
  sigset_t none;
  sigemptyset(&none);
  // Ignored signals and the blocked mask would otherwise carry over through exec.
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  int rc = ::posix_spawnp(&pid, args[0], &actions, &attr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  ::close(fds[1]);
  // posix_spawnp returns the error number itself, so errno is not consulted.
  if (rc != 0) {
    ::close(fds[0]);
    return Fail("exec: \"" + argv[0] + "\": " + std::strerror(rc));
  }
  return Child{pid, fds[0]};
}

Result<void> Wait(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return Fail(std::string("wait: ") + std::strerror(errno));
  }
  if (WIFEXITED(status)) {
    if (WEXITSTATUS(status) == 0) return {};
    return Fail("exit status " + std::to_string(WEXITSTATUS(status)));
  }
  if (WIFSIGNALED(status)) {
    int sig = WTERMSIG(status);
    return Fail(sig == SIGKILL ? std::string("signal: killed") : "signal: " + std::to_string(sig));
  }
  return Fail("wait: unknown status");
}

void KillGroup(pid_t pid) {
  // A pid of 0 would signal the caller's own group.
  if (pid > 0) ::kill(-pid, SIGKILL);
}

Result<RunResult> Run(const std::vector<std::string>& argv) {
  auto child = Start(argv);
  if (!child) return std::unexpected(child.error());
  RunResult out;
  char buf[4096];
  for (;;) {
    // Draining before Wait keeps a child from blocking forever on a full pipe. End of file comes
    // only once every holder of the write end, descendants included, has closed it.
    ssize_t n = ::read(child->output, buf, sizeof buf);
    if (n > 0) out.output.append(buf, static_cast<std::size_t>(n));
    else if (n == 0 || errno != EINTR) break;
  }
  ::close(child->output);
  // A non-zero exit lands in status, so the output is still returned.
  out.status = Wait(child->pid);
  return out;
}

}  // namespace plindor::process
