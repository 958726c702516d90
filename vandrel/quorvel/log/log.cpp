/*
 * Sends log entries through one process-wide logger to a buffered, rotating file, and ends the
 * process on fatal errors. SetSplitFile builds the hook, adds it to the logger and then redirects
 * standard error. From then on entries pass through the hook into one buffer, which a detached
 * thread flushes while an atomic flag says that text may be waiting. The fatal path logs an error
 * line and then a fatal line, and the exit handler registered by SetSplitFile flushes the buffer.
 */
#include "vandrel/quorvel/log/log.hpp"

#include <fcntl.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "vandrel/platform/bufio/bufio.hpp"
#include "vandrel/platform/fs/fs.hpp"
#include "vandrel/platform/rotatelog/rotatelog.hpp"
#include "vandrel/platform/timefmt/timefmt.hpp"
#include "vandrel/platform/trace/stack.hpp"
#include "vandrel/quorvel/otherutils/plat/stderr.hpp"

namespace vandrel::log {

namespace {

constexpr std::size_t kBufferSize = 4096;
constexpr auto kFlushEvery = std::chrono::milliseconds(200);

// Discards everything: the logger's main output never reaches the console.
class Discard : public logger::Writer {
 public:
  std::optional<std::string> Write(std::string_view) override { return std::nullopt; }
};

std::shared_ptr<lfshook::LfsHook>& BuffHookSlot() {
  static auto* slot = new std::shared_ptr<lfshook::LfsHook>();  // lives until the process ends
  return *slot;
}

logger::Logger* initLogger() {
  auto* l = new logger::Logger();  // never destroyed: the flush task may log until exit
  l->SetLevel(logger::Level::kInfo);
  l->SetFormatter(std::make_shared<logger::TextFormatter>());
  l->SetOutput(nullptr);
  return l;
}

[[noreturn]] void Die(const std::string& text) {
  logger::WriteStderr(text);
  std::_Exit(1);
}

void redirectStderr(const std::string& name) {
  auto now = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
  // The date is taken once: a process started on 1 March 2024 keeps writing to the file ending in
  // "stderr.20240301" after midnight.
  std::string file = StderrFileName(name, now.count());
  int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
  if (fd < 0) Die(fs::ErrnoText("open", file, errno) + "\n");
  // the file stays open for the life of the process
  if (auto err = plat::Stderr(fd)) Die(fmt::format("Failed to redirect stderr to file: {}\n", *err));
}

}  // namespace

logger::Logger& OutHandler() {
  static logger::Logger* l = initLogger();
  return *l;
}

std::shared_ptr<lfshook::LfsHook> BuffHook() { return BuffHookSlot(); }

std::string StderrFileName(const std::string& name, std::int64_t unix_seconds) {
  // No separator is added: "app" gives a name starting with "appstderr.".
  return name + "stderr." + timefmt::FormatLocal(unix_seconds, "%Y%m%d");
}

std::shared_ptr<lfshook::LfsHook> NewLfsHook(const std::string& name, std::chrono::seconds period, unsigned keep) {
  std::shared_ptr<logger::Writer> file;
  if (auto rl = rotatelog::RotateLog::New(name + ".%Y%m%d%H%M%S", period, keep)) {
    file = *rl;
  } else {
    logger::WriteStderr(fmt::format("config local file system for logger error: {}\n", rl.error()));
    file = std::make_shared<Discard>();
  }
  auto buffer = std::make_shared<bufio::BufferedWriter>(file, kBufferSize);

  lfshook::WriterMap writers;
  // All six levels share one buffer, which keeps their lines in order and lets a flush asked for
  // at kError cover them all.
  for (auto level : {logger::Level::kPanic, logger::Level::kFatal, logger::Level::kError, logger::Level::kWarning,
                     logger::Level::kInfo, logger::Level::kDebug})
    writers[level] = buffer;
  auto hook = lfshook::LfsHook::NewHook(std::move(writers),
                                        std::make_shared<logger::JsonFormatter>("%Y-%m-%d %H:%M:%S"));

  // 1 while log text may sit in the buffer since the last flush
  auto buffered = std::make_shared<std::atomic<int>>(0);
  // Both uses run under the hook's lock, so clearing the flag after a flush cannot erase the mark
  // of an entry written in between. The raw pointer stays valid because the hook's writer map owns
  // the buffer.
  hook->SetCheckWriteBuffer([buffered, raw = buffer.get()](logger::Writer* w, const logger::Entry* e) {
    if (e) {
      buffered->store(1);
      return false;
    }
    if (buffered->load() == 0 || w != raw) return true;
    if (auto err = raw->Flush()) logger::WriteStderr(*err + "\n");
    buffered->store(0);
    return true;
  });

  // A strong pointer here would keep the hook alive for ever; with a weak one the thread ends at
  // its next wake-up after the last owner lets go.
  std::weak_ptr<lfshook::LfsHook> weak = hook;
  std::thread([weak, buffered] {
    for (;;) {
      std::this_thread::sleep_for(kFlushEvery);
      auto h = weak.lock();
      if (!h) return;
      // Reading the flag first leaves the hook's lock alone while the log is idle.
      if (buffered->load() != 0) h->SafeCheckWriteBuffer(logger::Level::kError);
    }
  }).detach();
  return hook;
}

void SetSplitFile(const std::string& name) {
  logger::Logger& l = OutHandler();
  auto hook = NewLfsHook(name, std::chrono::hours(24), 12);
  l.AddHook(hook);
  BuffHookSlot() = hook;
  l.RegisterExitHandler([] {
    if (auto h = BuffHook()) h->SafeCheckWriteBuffer(logger::Level::kError);
  });
  // Redirecting comes last, so that a failure reported while the hook is built still goes to the
  // original standard error.
  redirectStderr(name);
}

std::string StackTrace() {
  // Holds 64 frames; on a deeper stack the outermost ones are left out.
  trace::Frames frames;
  frames.count = trace::Capture(frames.pcs, 1);  // from StackTrace's caller on
  return trace::Format(frames.view());
}

namespace {

struct FatalContext {
  std::mutex mu;
  logger::Fields fields;
};

FatalContext& TheFatalContext() {
  static auto* context = new FatalContext();  // the fatal path may run while the process ends
  return *context;
}

}  // namespace

void SetFatalFields(logger::Fields fields) {
  FatalContext& c = TheFatalContext();
  std::lock_guard lock(c.mu);
  c.fields = std::move(fields);
}

logger::Fields FatalFields() {
  FatalContext& c = TheFatalContext();
  std::lock_guard lock(c.mu);
  return c.fields;
}

void FatalWithStack(std::string message, std::string stack) {
  logger::Logger& l = OutHandler();
  logger::Fields fields = FatalFields();
  // The error line goes first because logging at kFatal is expected to end the process.
  l.Log(logger::Level::kError, std::move(message), fields);
  l.Log(logger::Level::kFatal, std::move(stack), std::move(fields));
  std::_Exit(1);  // reached only if the logger's exit function returned
}

void Fatal(std::string message) { FatalWithStack(std::move(message), StackTrace()); }

}  // namespace vandrel::log
