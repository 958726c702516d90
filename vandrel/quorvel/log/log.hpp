// The exporter's log: the package logger OutHandler (level info, nothing on the console until
// SetSplitFile), JSON lines into a rotating file behind a 4096-byte buffer flushed every 200 ms,
// standard error redirected beside it, and the fatal path. Safe to share between threads.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "vandrel/platform/logger/logger.hpp"
#include "vandrel/quorvel/lfshook/lfshook.hpp"

namespace vandrel::log {

logger::Logger& OutHandler();

// Installs the buffered rotating-file hook for name and redirects standard error into
// name + "stderr." + the local date; a file that cannot be opened ends the process with status 1.
void SetSplitFile(const std::string& name);

// The rotating file name + ".%Y%m%d%H%M%S" behind the write buffer, and the flush task.
std::shared_ptr<lfshook::LfsHook> NewLfsHook(const std::string& name, std::chrono::seconds period, unsigned keep);

// The hook SetSplitFile installed, or null.
std::shared_ptr<lfshook::LfsHook> BuffHook();

// Where standard error goes for the log file name at that moment.
std::string StderrFileName(const std::string& name, std::int64_t unix_seconds);

// Text of the current call stack: each frame's function, then its file and line.
std::string StackTrace();

// What the run is working on (the step, the table it reads), named by both lines of the fatal
// path; empty to name nothing.
void SetFatalFields(logger::Fields fields);
logger::Fields FatalFields();

// An entry with named values beside the message.
inline void LogWith(logger::Level level, std::string message, logger::Fields fields) {
  OutHandler().Log(level, std::move(message), std::move(fields));
}

template <class... A>
void Errorf(fmt::format_string<A...> f, A&&... a) {
  OutHandler().Log(logger::Level::kError, fmt::format(f, std::forward<A>(a)...));
}
template <class... A>
void Warnf(fmt::format_string<A...> f, A&&... a) {
  OutHandler().Log(logger::Level::kWarning, fmt::format(f, std::forward<A>(a)...));
}
template <class... A>
void Infof(fmt::format_string<A...> f, A&&... a) {
  OutHandler().Log(logger::Level::kInfo, fmt::format(f, std::forward<A>(a)...));
}

// Values joined by single blanks.
template <class... A>
std::string JoinValues(const A&... a) {
  std::string out;
  ((out += (out.empty() ? "" : " "), out += fmt::format("{}", a)), ...);
  return out;
}
template <class... A>
void Errorln(const A&... a) {
  OutHandler().Log(logger::Level::kError, JoinValues(a...));
}
template <class... A>
void Warnln(const A&... a) {
  OutHandler().Log(logger::Level::kWarning, JoinValues(a...));
}
template <class... A>
void Infoln(const A&... a) {
  OutHandler().Log(logger::Level::kInfo, JoinValues(a...));
}

// An error line with the message, a fatal line with the stack trace, both with the fatal
// fields; the buffer written out, exit status 1.
[[noreturn]] void Fatal(std::string message);
// The same with the stack of the place where the fault arose, when it was taken there.
[[noreturn]] void FatalWithStack(std::string message, std::string stack);
template <class... A>
[[noreturn]] void Fatalf(fmt::format_string<A...> f, A&&... a) {
  Fatal(fmt::format(f, std::forward<A>(a)...));
}
template <class... A>
[[noreturn]] void Fatalln(const A&... a) {
  Fatal(JoinValues(a...));
}

}  // namespace vandrel::log
