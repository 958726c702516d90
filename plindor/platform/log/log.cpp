#include "plindor/platform/log/log.hpp"

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "plindor/platform/batch_queue.hpp"
#include "plindor/platform/log/format.hpp"
#include "plindor/platform/log/counted.hpp"
#include "plindor/platform/log/limit.hpp"
#include "plindor/platform/token_shape.hpp"
#include "plindor/platform/source_path.hpp"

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

// Lines back to back with their sizes: each reaches the echo only once it is whole in the file.
// A line the file refused is reported on standard error and the next one is tried.
void Emit(Sink& sink, std::string_view bytes, const std::vector<std::size_t>& lengths) {
  std::size_t next = 0, from = 0;
  while (next < lengths.size()) {
    std::size_t whole = 0;
    auto r = sink.file.WriteLines(bytes.substr(from), std::span(lengths).subspan(next), whole);
    std::size_t written = 0;
    for (std::size_t i = next; i < next + whole; ++i) written += lengths[i];
    if (sink.echo_fd >= 0 && written > 0) WriteFd(sink.echo_fd, bytes.substr(from, written));
    from += written;
    next += whole;
    if (!r) {
      WriteFd(2, "Failed to write to log, " + r.error().message + "\n");
      from += lengths[next++];
    }
  }
}

// A line waiting for the writer: formatted there, so the caller pays only for the hand-over.
struct Entry {
  Sink* sink;      // the sink set up when the line was logged
  bool main_form;  // the coloured main-log form, else the key=value text form
  Level level;
  std::chrono::system_clock::time_point at;
  std::string message;
  Fields fields;
  std::string tail;  // pairs written on the caller's thread, after the fields
};

// Writes one batch of lines: those of one sink back to back (the sink only changes when a test
// swaps it), one write to the file and one to the echo.
void WriteBatch(std::vector<Entry>& batch) {
  // Kept by the writer's thread from batch to batch, unless a burst made them large.
  thread_local std::string bytes;
  thread_local std::vector<std::size_t> lengths;
  struct Trim {
    ~Trim() {
      if (bytes.capacity() > (1u << 20)) std::string().swap(bytes);
      if (lengths.capacity() > 4096) std::vector<std::size_t>().swap(lengths);
    }
  } trim;
  for (std::size_t i = 0; i < batch.size();) {
    Sink* sink = batch[i].sink;
    bytes.clear();
    lengths.clear();
    for (; i < batch.size() && batch[i].sink == sink; ++i) {
      const Entry& e = batch[i];
      std::size_t before = bytes.size();
      if (e.main_form) bytes += FormatMainLine(e.level, e.at, e.message, e.fields);
      else AppendTextLine(bytes, e.level, e.at, e.message, e.fields, e.tail);
      // A signed token quoted in any line (a client's text, a peer's answer) never reaches a log.
      if (HoldsCompactToken(std::string_view(bytes).substr(before))) {
        std::string line = bytes.substr(before);
        MaskTokensInPlace(line);
        bytes.resize(before);
        bytes += line;
      }
      lengths.push_back(bytes.size() - before);
    }
    Emit(*sink, bytes, lengths);
  }
}

// One log: after set-up its lines go through a bounded queue to a background writer, which waits
// up to a millisecond for more before it writes. A full queue makes callers wait: no line is
// dropped. The logger and its thread live for the whole process, since tasks may still log
// while it ends.
class Logger {
 public:
  void Push(Entry e) {
    e.sink = sink_.load(std::memory_order_acquire);
    if (!e.sink) {
      // Before set-up: the text form on standard error, one line at a time.
      std::lock_guard lock(early_mu_);
      WriteFd(2, FormatTextLine(e.level, e.at, e.message, e.fields, e.tail));
      return;
    }
    queue_.Push(std::move(e));
  }
  void Flush() { queue_.Flush(); }

  Sink* sink() const { return sink_.load(std::memory_order_acquire); }
  // An earlier sink is left alive: queued lines and a test's swap may still use it.
  void set_sink(Sink* s) { sink_.store(s, std::memory_order_release); }

  BatchQueue<Entry>& queue() { return queue_; }

 private:
  std::atomic<Sink*> sink_{nullptr};
  std::mutex early_mu_;
  BatchQueue<Entry> queue_{"log-writer", 16384, BatchQueue<Entry>::WhenFull::Wait, std::chrono::milliseconds(1),
                           [](std::vector<Entry>& batch, std::size_t) { WriteBatch(batch); }};
};

Logger& Main();
Logger& AccessLogger();

// The SQL log's entries, written as they are to standard output in batches, in order.
BatchQueue<std::string>& SqlLog() {
  static auto* q = new BatchQueue<std::string>(
      "sql-log", 16384, BatchQueue<std::string>::WhenFull::Wait, std::chrono::milliseconds(1),
      [](std::vector<std::string>& batch, std::size_t) {
        std::string bytes;
        for (const std::string& e : batch) bytes += e;
        WriteFd(1, bytes);
      });
  return *q;
}

// The rate bound of lines within request scopes.
void ReportLeftOut(std::span<const FormLimiter::LeftOut> left, std::uint32_t per_second) {
  WriteOwned(Level::Warn, LeftOutLine(left, per_second));
}
CountedBound& FormLines() {
  static CountedBound& b = CountedBound::Make(kFormLinesPerSecond, 128, ReportLeftOut);
  return b;
}

thread_local bool t_in_request = false;

// The form of a line written without a format string: the place that wrote it.
std::string SiteForm(const std::source_location& where) {
  return fmt::format("{}:{}", RepositoryPath(where.file_name()), where.line());
}

void RegisterForkHandlers() {
  ::pthread_atfork(
      [] {
        Main().queue().LockForFork();
        AccessLogger().queue().LockForFork();
        SqlLog().LockForFork();
      },
      [] {
        SqlLog().UnlockInParent();
        AccessLogger().queue().UnlockInParent();
        Main().queue().UnlockInParent();
      },
      [] {
        SqlLog().ResetInChild();
        AccessLogger().queue().ResetInChild();
        Main().queue().ResetInChild();
      });
}

Logger& Main() {
  static Logger* l = new Logger;
  return *l;
}
Logger& AccessLogger() {
  static Logger* l = new Logger;
  return *l;
}

std::atomic<int> g_level{static_cast<int>(Level::Debug)};

// Read on every line: the lock is taken only while a test has fixed the clock.
std::atomic<bool> g_clock_fixed{false};
std::mutex g_clock_mu;
std::function<std::chrono::system_clock::time_point()> g_clock;

std::chrono::system_clock::time_point Now() {
  if (!g_clock_fixed.load(std::memory_order_acquire)) return std::chrono::system_clock::now();
  std::lock_guard lock(g_clock_mu);
  return g_clock ? g_clock() : std::chrono::system_clock::now();
}

// Once the first queue is in use: exit writes what is queued, a forked child starts afresh.
void RegisterOnce() {
  static const bool registered = [] {
    Main();
    AccessLogger();
    SqlLog();
    RegisterForkHandlers();
    return std::atexit(Flush) == 0;
  }();
  (void)registered;
}

void Replace(Logger& l, SinkOptions options) {
  RegisterOnce();
  l.set_sink(new Sink(std::move(options)));  // lines already queued keep the sink they were logged for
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
  if (l.sink()) return;
  Replace(l, std::move(sink));
}

void ResetAccessForTest() {
  AccessLogger().Flush();
  AccessLogger().set_sink(nullptr);
}

void SetClockForTest(std::function<std::chrono::system_clock::time_point()> now) {
  std::lock_guard lock(g_clock_mu);
  g_clock_fixed.store(static_cast<bool>(now), std::memory_order_release);
  g_clock = std::move(now);
}

bool Enabled(Level level) {
  // A panic line passes whatever the level, since the fault follows it. Within a request scope it
  // keeps to the rate as any line does, so that a fault a client can repeat can't flood the log;
  // the panic itself still reaches the recover middleware.
  return level == Level::Panic || static_cast<int>(level) >= g_level.load(std::memory_order_relaxed);
}

RequestScope::RequestScope() : outer_(!t_in_request) { t_in_request = true; }
RequestScope::~RequestScope() {
  if (outer_) t_in_request = false;
}

bool Admit(std::string_view form) {
  if (!t_in_request) return true;
  RegisterOnce();  // the line of counts is queued like any other
  return FormLines().Admit(form);
}

void Write(Level level, std::string_view message, const Fields& fields, std::source_location where) {
  if (!Enabled(level)) return;
  if (level != Level::Fatal && t_in_request && !Admit(SiteForm(where))) return;
  Main().Push(Entry{nullptr, true, level, Now(), std::string(message), fields});
}

void WriteOwned(Level level, std::string message, Fields fields) {
  if (!Enabled(level)) return;
  Main().Push(Entry{nullptr, true, level, Now(), std::move(message), std::move(fields)});
}

void Access(const Fields& fields) {
  std::vector<Field> sorted(fields.begin(), fields.end());
  AccessSorted(sorted);
}

void AccessSorted(std::span<const Field> fields) {
  // Written here: a few bytes handed over cost less than a map freed on the writer's thread.
  std::string tail;
  tail.reserve(160);
  for (const auto& [k, v] : fields) AppendPair(tail, k, v);
  AccessLogger().Push(Entry{nullptr, false, Level::Info, Now(), {}, {}, std::move(tail)});
}

void Sql(std::string entry) {
  RegisterOnce();
  SqlLog().Push(std::move(entry));
}

void Flush() {
  Main().Flush();
  AccessLogger().Flush();
  SqlLog().Flush();
}

void FatalLine(std::string_view message) {
  Write(Level::Fatal, message);
  Flush();
  // Other tasks may still run: skip static destructors rather than race them.
  std::fflush(nullptr);
  std::_Exit(1);
}

void PanicLine(std::string_view message) {
  Write(Level::Panic, message);
  Flush();  // the fault may end the process before the writer's next turn
  throw Panic(std::string(message));
}

void DieOfPanic(std::string_view text) {
  Flush();
  std::fflush(nullptr);
  WriteFd(2, "panic: " + std::string(text) + "\n");
  std::_Exit(2);
}

}  // namespace plindor::log
