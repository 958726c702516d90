// Starts a program as a child process for end-to-end tests: environment, working folder,
// output captured to a file, signals, waiting with a time limit. Not shared between threads.
#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

struct ProcessOptions {
  std::vector<std::string> args;             // without argv[0]
  std::map<std::string, std::string> env;    // added to (and overriding) the test's environment
  std::vector<std::string> unset_env;        // removed from the child's environment
  bool clean_env = false;                    // start from an empty environment (PATH, HOME, TZ and sanitizer options kept)
  std::string cwd;                           // empty: the test's working folder
  std::string output_file;                   // stdout and stderr; empty: a temporary file
  std::string error_file;                    // stderr on its own; empty: into output_file
};

class Process {
 public:
  Process(const std::string& program, ProcessOptions options);
  ~Process();  // kills the child if it still runs
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  int pid() const { return pid_; }
  bool Running();
  void Signal(int sig);
  // SIGTERM, then a wait for the end; the destructor kills what is left.
  void Stop(std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // Exit status (0-255), 128+signal when killed, or nothing when it did not end in time.
  std::optional<int> Wait(std::chrono::milliseconds timeout);
  // Everything the child wrote so far.
  std::string Output() const;
  // Waits until the output contains the text.
  bool WaitForOutput(const std::string& text, std::chrono::milliseconds timeout);
  // Waits until the text occurs at least `count` times (log lines leave through a background
  // writer, so they may follow the answer they belong to).
  bool WaitForOutputCount(const std::string& text, std::size_t count, std::chrono::milliseconds timeout);

 private:
  int pid_ = -1;
  std::optional<int> status_;
  std::string output_file_;
  bool own_output_ = false;
};

// A TCP port on loopback kept for this process: nothing listens on it until a back end started
// here does, and no other process is given it.
int FreePort();
// True once something accepts connections on 127.0.0.1:port.
bool WaitForPort(int port, std::chrono::milliseconds timeout);

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& content);

// A temporary folder removed with everything in it when the object goes away.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

}  // namespace testsupport
