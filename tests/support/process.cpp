/*
 * Runs a program as a child process and follows it through its exit status and its output file.
 * The constructor builds the arguments and environment, forks, and redirects the child's standard
 * streams before execve. Running is the one place that reaps the child and stores the result in
 * status_; Signal, Stop, Wait and the output waits go through it. The waits poll with short sleeps
 * against a steady clock. The free functions reserve and probe loopback ports and read and write
 * files.
 */
#include "tests/support/process.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace testsupport {

namespace {

// Builds the base first, then removes unset_env, then applies env, so a name in both ends up set.
// The map keeps one entry per name.
std::vector<std::string> BuildEnv(const ProcessOptions& o) {
  std::map<std::string, std::string> env;
  if (o.clean_env) {
    // The sanitizer settings follow the child so that its reports land where the run looks.
    for (const char* keep : {"PATH", "HOME", "TZ", "ASAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS",
                             "LSAN_OPTIONS"})
      if (const char* v = std::getenv(keep)) env[keep] = v;
  } else {
    for (char** e = environ; *e; ++e) {
      std::string kv = *e;
      auto eq = kv.find('=');
      if (eq != std::string::npos) env[kv.substr(0, eq)] = kv.substr(eq + 1);
    }
  }
  for (const auto& k : o.unset_env) env.erase(k);
  for (const auto& [k, v] : o.env) env[k] = v;
  std::vector<std::string> out;
  for (const auto& [k, v] : env) out.push_back(k + "=" + v);
  return out;
}

}  // namespace

Process::Process(const std::string& program, ProcessOptions options) {
  output_file_ = options.output_file;
  if (output_file_.empty()) {
    char tmpl[] = "/tmp/plindor-proc-XXXXXX";
    int fd = mkstemp(tmpl);
    if (fd < 0) throw std::runtime_error("mkstemp failed");
    close(fd);
    output_file_ = tmpl;
    own_output_ = true;
  }
  // Whatever allocates is done before the fork: if other threads run, the child may only make
  // async-signal-safe calls until execve. envp and argv point into env and args, which must not
  // change after this.
  std::vector<std::string> env = BuildEnv(options);
  std::vector<char*> envp;
  for (auto& s : env) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<std::string> args{program};
  args.insert(args.end(), options.args.begin(), options.args.end());
  std::vector<char*> argv;
  for (auto& s : args) argv.push_back(s.data());
  argv.push_back(nullptr);

  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    setpgid(0, 0);
    int fd = open(output_file_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0) {
      dup2(fd, 1);
      dup2(fd, 2);
      close(fd);
    }
    if (!options.error_file.empty()) {
      int err = open(options.error_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (err >= 0) {
        // Replaces descriptor 2 only, so it must follow the shared redirection above.
        dup2(err, 2);
        close(err);
      }
    }
    int devnull = open("/dev/null", O_RDONLY);
    if (devnull >= 0) dup2(devnull, 0);
    // The files above are opened first, so their relative paths count from the test's folder,
    // while a relative program path counts from cwd. Exit codes 126 and 127 mark a failed chdir
    // and a failed execve; _exit leaves the stdio buffers copied from the parent unflushed.
    if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0) _exit(126);
    execve(program.c_str(), argv.data(), envp.data());
    _exit(127);
  }
}

Process::~Process() {
  if (Running()) {
    kill(pid_, SIGKILL);
    // The wait also reaps the killed child, which would otherwise stay a zombie.
    Wait(std::chrono::seconds(5));
  }
  if (own_output_) std::remove(output_file_.c_str());
}

// Asks waitpid without blocking; 0 means still running. An end is reaped once and kept in status_,
// and pid_ isn't queried or signalled after that, since the system may reuse the number. Exit code
// 3 gives 3, a SIGKILL (9) gives 137, and a failed waitpid gives -1.
bool Process::Running() {
  if (status_ || pid_ <= 0) return false;
  int st = 0;
  pid_t r = waitpid(pid_, &st, WNOHANG);
  if (r == 0) return true;
  if (r == pid_) status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  else status_ = -1;
  return false;
}

void Process::Signal(int sig) {
  if (Running()) kill(pid_, sig);
}

void Process::Stop(std::chrono::milliseconds timeout) {
  if (!Running()) return;
  Signal(SIGTERM);
  Wait(timeout);
}

std::optional<int> Process::Wait(std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (Running()) {
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return status_;
}

std::string Process::Output() const { return ReadFile(output_file_); }

bool Process::WaitForOutput(const std::string& text, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (Output().find(text) != std::string::npos) return true;
    // Reads once more, because the child may have written its last text between the read above and
    // this check.
    if (!Running() || std::chrono::steady_clock::now() >= deadline) return Output().find(text) != std::string::npos;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

bool Process::WaitForOutputCount(const std::string& text, std::size_t count, std::chrono::milliseconds timeout) {
  auto occurrences = [&] {
    std::string out = Output();
    std::size_t n = 0;
    for (std::size_t at = out.find(text); at != std::string::npos; at = out.find(text, at + text.size())) ++n;
    return n;
  };
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (occurrences() >= count) return true;
    if (!Running() || std::chrono::steady_clock::now() >= deadline) return occurrences() >= count;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// The socket stays bound, not listening, for the rest of the process: no other test process is
// handed the port meanwhile (ctest runs many at once), connections to it are still refused, and
// SO_REUSEADDR, set after the kernel chose the port, lets a back end started here listen on it.
int FreePort() {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error(std::string("socket: ") + std::strerror(errno));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    // Saved first, as close may change errno.
    int e = errno;
    close(fd);
    throw std::runtime_error(std::string("reserving a port: ") + std::strerror(e));
  }
  int on = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  return ntohs(addr.sin_port);
}

bool WaitForPort(int port, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  do {
    // Each try uses a new socket, since one whose connect failed can't be relied on for another.
    // The body runs before the time check, so a timeout of 0 still tries once.
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    bool ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    close(fd);
    if (ok) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  } while (std::chrono::steady_clock::now() < deadline);
  return false;
}

// A file that can't be opened reads as empty, so Output gives "" rather than an error.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void WriteFile(const std::string& path, const std::string& content) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

TempDir::TempDir() {
  char tmpl[] = "/tmp/plindor-test-XXXXXX";
  // mkdtemp writes the chosen name over the Xs, so tmpl has to be a writable array.
  if (!mkdtemp(tmpl)) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

TempDir::~TempDir() {
  std::error_code ec;
  // A failed removal sets ec instead of throwing from the destructor.
  std::filesystem::remove_all(path_, ec);
}

}  // namespace testsupport
