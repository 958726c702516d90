#include "plindor/platform/log/log.hpp"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>

#include "plindor/platform/log/format.hpp"

namespace plindor::log {

namespace {

// One destination: the rotating file first, then the echo descriptor.
struct Sink {
  RotatingFile file;
  int echo_fd;
  explicit Sink(SinkOptions o) : file(std::move(o.file)), echo_fd(o.echo_fd) {}
};

void WriteFd(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

void Emit(Sink* sink, std::string_view line) {
  if (!sink) {
    WriteFd(2, line);
    return;
  }
  if (auto r = sink->file.Write(line); !r) {
    WriteFd(2, "Failed to write to log, " + r.error().message + "\n");
    return;
  }
  if (sink->echo_fd >= 0) WriteFd(sink->echo_fd, line);
}

// The sinks live for the whole process: tasks may still log while the process ends.
struct Logger {
  std::mutex mu;  // serialises lines and guards the sink pointer
  Sink* sink = nullptr;
};

Logger& Main() {
  static Logger* l = new Logger;
  return *l;
}
Logger& AccessLogger() {
  static Logger* l = new Logger;
  return *l;
}

std::atomic<int> g_level{static_cast<int>(Level::Debug)};

std::mutex g_clock_mu;
std::function<std::chrono::system_clock::time_point()> g_clock;

std::chrono::system_clock::time_point Now() {
  std::lock_guard lock(g_clock_mu);
  return g_clock ? g_clock() : std::chrono::system_clock::now();
}

void Replace(Logger& l, SinkOptions options) {
  auto* fresh = new Sink(std::move(options));
  std::lock_guard lock(l.mu);
  l.sink = fresh;  // an earlier sink is left alive: a test may swap sinks while a task logs
}

}  // namespace

std::optional<Level> ParseLevel(std::string_view name) {
  for (int i = 0; i <= static_cast<int>(Level::Panic); ++i)
    if (LevelName(static_cast<Level>(i)) == name) return static_cast<Level>(i);
  return std::nullopt;
}

void SetupMain(Level level, SinkOptions sink) {
  g_level = static_cast<int>(level);
  Replace(Main(), std::move(sink));
}

void SetupAccess(SinkOptions sink) {
  Logger& l = AccessLogger();
  {
    std::lock_guard lock(l.mu);
    if (l.sink) return;
  }
  Replace(l, std::move(sink));
}

void ResetAccessForTest() {
  Logger& l = AccessLogger();
  std::lock_guard lock(l.mu);
  l.sink = nullptr;
}

void SetClockForTest(std::function<std::chrono::system_clock::time_point()> now) {
  std::lock_guard lock(g_clock_mu);
  g_clock = std::move(now);
}

bool Enabled(Level level) {
  // Panic lines are always written: the fault follows whatever the level.
  return level == Level::Panic || static_cast<int>(level) >= g_level.load(std::memory_order_relaxed);
}

void Write(Level level, std::string_view message, const Fields& fields) {
  if (!Enabled(level)) return;
  auto at = Now();
  Logger& l = Main();
  std::lock_guard lock(l.mu);
  // Before set-up the line takes the plain text form on standard error.
  std::string line = l.sink ? FormatMainLine(level, at, message, fields) : FormatTextLine(level, at, message, fields);
  Emit(l.sink, line);
}

void Access(const Fields& fields) {
  auto at = Now();
  std::string line = FormatTextLine(Level::Info, at, {}, fields);
  Logger& l = AccessLogger();
  std::lock_guard lock(l.mu);
  Emit(l.sink, line);
}

void Sql(std::string_view entry) {
  static std::mutex* mu = new std::mutex;  // lives with the process, as the other loggers
  std::lock_guard lock(*mu);
  WriteFd(1, entry);
}

void FatalLine(std::string_view message) {
  Write(Level::Fatal, message);
  // Other tasks may still run: skip static destructors rather than race them.
  std::fflush(nullptr);
  std::_Exit(1);
}

void PanicLine(std::string_view message) {
  Write(Level::Panic, message);
  throw Panic(std::string(message));
}

void DieOfPanic(std::string_view text) {
  std::fflush(nullptr);
  WriteFd(2, "panic: " + std::string(text) + "\n");
  std::_Exit(2);
}

}  // namespace plindor::log
