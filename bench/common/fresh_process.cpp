/*
 * Re-executes the running binary through /proc/self/exe and gets the figures back through a small
 * text file holding seconds, peak and message in that order. The parent picks the file's name and
 * deletes it after reading; the child only writes it.
 */
#include "bench/common/fresh_process.hpp"

#include "bench/common/load.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>

namespace bench {

FreshRun Measure(const std::function<void()>& work) {
  ResetPeak(::getpid());
  const double start_mb = PeakMb(::getpid());
  // The clock starts after the memory readings and stops before the last one, because each reading
  // runs a separate tool whose time is not the work's.
  const auto start = std::chrono::steady_clock::now();
  work();
  FreshRun r;
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  r.peak_mb = PeakMb(::getpid()) - start_mb;
  return r;
}

void WriteFreshRun(const std::string& file, const FreshRun& r) {
  std::ofstream(file) << r.seconds << ' ' << r.peak_mb << ' ' << r.wrong;
}

FreshRun OnFreshProcess(const std::vector<std::string>& args) {
  static int runs = 0;
  const std::string result =
      "/tmp/bench-fresh-" + std::to_string(::getpid()) + "-" + std::to_string(runs++) + ".txt";
  std::vector<std::string> all{"/proc/self/exe", "--run"};
  all.insert(all.end(), args.begin(), args.end());
  all.push_back(result);
  std::vector<char*> argv;
  // These pointers reach into `all`, so it must not change from here on.
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  int status = 0;
  if (pid > 0) ::waitpid(pid, &status, 0);
  FreshRun r;
  std::ifstream in(result);
  // The message is read last and as a whole line because it may hold spaces. The status is
  // waitpid's raw word: exit code 127 reads as 32512.
  if (pid < 0 || !(in >> r.seconds >> r.peak_mb)) r.wrong = "the process ended with status " + std::to_string(status);
  else std::getline(in >> std::ws, r.wrong);
  std::remove(result.c_str());
  return r;
}

}  // namespace bench
