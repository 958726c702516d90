/*
 * Gets its readings by running a Python tool and parsing what it prints. Tool runs one command to
 * its end and gives nothing on failure, and each caller decides what that absence means. The
 * watcher instead stays in the background, and the environment variable BENCH_LOAD carries its
 * file's path to RunClock::Judge. WatchThisProcess therefore has to come before the runs to be
 * judged, unless the variable is already set.
 */
#include "bench/common/load.hpp"

#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <thread>
#include <vector>

#include <spawn.h>
#include <unistd.h>

namespace bench {
namespace {

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

std::string Quoted(const std::string& arg) {
  std::string out = "'";
  // A quote inside the argument closes the quoted text, adds an escaped quote and opens it again:
  // it's becomes 'it'\''s'.
  for (char c : arg) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// bench/common/load.py: as the bench scripts name it, or where the build found it.
std::string ToolPath() {
  const std::string named = Env("BENCH_LOAD_TOOL");
  return named.empty() ? BENCH_LOAD_TOOL_PATH : named;
}

// What the tool printed, or nothing when it could not be run or failed.
std::optional<std::string> Tool(const std::vector<std::string>& args) {
  const std::string tool = ToolPath();
  std::string command = "python3 " + Quoted(tool);
  for (const std::string& a : args) command += " " + Quoted(a);
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return std::nullopt;
  std::string out;
  char buf[4096];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, pipe)) > 0;) out.append(buf, n);
  // A nonzero exit discards even output already read, so callers never parse a partial answer.
  if (::pclose(pipe) != 0) return std::nullopt;
  return out;
}

// Seconds since the system clock's epoch, which another process can compare with its own times;
// steady_clock has no defined epoch.
double Seconds(std::chrono::system_clock::time_point t) {
  return std::chrono::duration<double>(t.time_since_epoch()).count();
}

}  // namespace

void WatchThisProcess(const std::string& file, int db_port) {
  if (!Env("BENCH_LOAD").empty()) return;
  // A child of this process, so that its own time is the run's.
  std::vector<std::string> args{"python3", ToolPath(), "watch", "--root", std::to_string(::getpid())};
  if (db_port) args.insert(args.end(), {"--db", std::to_string(db_port)});
  args.push_back(file);
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t child = 0;
  // When the spawn fails BENCH_LOAD stays unset, so Judge reports the machine as busy.
  if (::posix_spawnp(&child, "python3", nullptr, nullptr, argv.data(), environ) != 0) return;
  ::setenv("BENCH_LOAD", file.c_str(), 1);
  const std::string before = Env("BENCH_BEFORE");
  // One second more than the "before" span: 6 s when BENCH_BEFORE is unset.
  std::this_thread::sleep_for(std::chrono::duration<double>((before.empty() ? 5 : std::atof(before.c_str())) + 1));
}

double Processors() {
  const long n = sysconf(_SC_NPROCESSORS_ONLN);
  return n > 0 ? static_cast<double>(n) : 1;
}

Stretch RunClock::Judge() const {
  const std::string file = Env("BENCH_LOAD");
  auto out = file.empty() ? std::nullopt
                          : Tool({"judge", file, fmt::format("{:.3f}", Seconds(start_)),
                                  fmt::format("{:.3f}", Seconds(std::chrono::system_clock::now()))});
  // "BUSY<TAB>LINE"
  if (!out || out->size() < 2 || (*out)[1] != '\t') return {true, "the machine's load can't be read (BENCH_LOAD)"};
  std::string line = out->substr(2);
  while (!line.empty() && line.back() == '\n') line.pop_back();
  // Only the character 0 means not busy; whatever else stands there counts as busy.
  return {(*out)[0] != '0', line};
}

void ResetPeak(int pid) { Tool({"reset-peak", std::to_string(pid)}); }

double PeakMb(int pid) {
  auto kb = Tool({"status", std::to_string(pid), "VmHWM"});
  // VmHWM is in kB, so 204800 gives 200 MB.
  return kb ? std::atof(kb->c_str()) / 1024 : 0;
}

ConnectionTime::ConnectionTime(int pid, int db_port) : pid_(pid), db_port_(db_port) {
  // With a reason set, Take returns nothing without running the tool.
  if (!pid_) why_ = "the back end's pid is unknown";
}

std::optional<ConnectionTime::Snapshot> ConnectionTime::Take() const {
  if (!why_.empty()) return std::nullopt;
  auto out = Tool({"conns", std::to_string(pid_), std::to_string(db_port_)});
  if (!out) return std::nullopt;
  Snapshot snap;
  std::istringstream lines(*out);
  long id = 0, thread = 0;
  double ms = 0;
  while (lines >> id >> thread >> ms) snap[id] = {thread, ms};
  return snap;
}

double ConnectionTime::Between(const Snapshot& a, const Snapshot& b, int& opened) {
  double ms = 0;
  opened = 0;
  for (const auto& [id, now] : b) {
    auto before = a.find(id);
    // An id now served by another thread counts as opened, since the two times belong to different
    // threads. With 7: (31, 100) before and 7: (31, 140), 9: (32, 50) after, the result is 40 ms
    // and one opened. Connections found only in `a` add nothing.
    if (before == a.end() || before->second.first != now.first) {
      ++opened;
      continue;
    }
    ms += now.second - before->second.second;
  }
  return ms;
}

}  // namespace bench
