// The main log of the back end and the access log. Every part writes through these functions; the
// sinks (rotating file, then standard output) are set up once at start-up, and until then lines go
// to standard error. After set-up a caller only queues its line: a background writer per log
// writes what has gathered in one go, file first, the echo after. Flush waits for it; fatal and
// panic lines, a process exit and the graceful stop flush. Safe to call from any thread.
// Fatal writes the line and ends the process with status 1; Panic writes it and throws Panic,
// which the request middleware answers and which ends the process anywhere else.
// Lines written while a request is served (RequestScope) are bounded in rate per message form, so
// that no client can wash the history out of the log; lines of start-up and background work are not.
#pragma once

#include <fmt/format.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <source_location>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "plindor/platform/log/rotating_file.hpp"

namespace plindor::log {

enum class Level { Trace, Debug, Info, Warn, Error, Fatal, Panic };

// Fields attached to a line, written in key order after the message.
using Fields = std::map<std::string, std::string>;

struct Panic : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Exact lower-case names only ("trace" … "panic"); anything else is no level.
std::optional<Level> ParseLevel(std::string_view name);

struct SinkOptions {
  RotateOptions file;
  int echo_fd = 1;  // every line also goes here after the file; -1: nowhere
};

// Sets up the main log: lines below `level` are dropped, the rest go to the file and echo_fd.
void SetupMain(Level level, SinkOptions sink);
// Sets up the access log on its first call; later calls do nothing (tests: ResetAccessForTest).
void SetupAccess(SinkOptions sink);

// Within a request scope the line's form (below) is the place that wrote it: a message built from
// values is still one form.
void Write(Level level, std::string_view message, const Fields& fields = {},
           std::source_location where = std::source_location::current());
// The same with a message the line takes over: no copy of it, and no rate bound (the functions
// below check their format string first).
void WriteOwned(Level level, std::string message, Fields fields = {});
// Panic lines pass whatever the level.
bool Enabled(Level level);

// Marks what this thread logs until the scope ends as caused by the client of one request (or of
// one console's frame): of each form (the format string, never the text made of it) the first
// lines of a second are written and the rest counted, in one line a second that names the forms.
// Scopes nest; the outermost ends the mark.
class RequestScope {
 public:
  RequestScope();
  ~RequestScope();
  RequestScope(const RequestScope&) = delete;
  RequestScope& operator=(const RequestScope&) = delete;

 private:
  bool outer_;
};
// Whether a line of `form` is written now: always outside a request scope, else within the rate.
// A form is a format string or a place in the code, never a text that holds values.
bool Admit(std::string_view form);
// Lines of one form written per second within request scopes; the rest are counted.
inline constexpr std::uint32_t kFormLinesPerSecond = 10;
// A format string as the form of its lines.
inline std::string_view FormOf(fmt::string_view f) { return {f.data(), f.size()}; }
// One access-log line: time, level=info, then the fields in key order.
void Access(const Fields& fields);
// The same from fields already in key order, without building a map.
using Field = std::pair<std::string_view, std::string_view>;
void AccessSorted(std::span<const Field> fields);
// One entry of the database layer's SQL log, written as given to standard output only; queued like
// the other lines. The layer asks Enabled and Admit first, as a main-log line does, so that
// standard output keeps to the level and the per-form rate of the file.
void Sql(std::string entry);
// Returns once every line logged before the call is in its file and echo (or reported failed).
void Flush();

// The time stamped on lines; tests fix it. An empty function restores the system clock.
void SetClockForTest(std::function<std::chrono::system_clock::time_point()> now);
void ResetAccessForTest();

// A line with fields, its format string its form.
template <class... A>
void Line(Level level, const Fields& fields, fmt::format_string<A...> f, A&&... a) {
  if (Enabled(level) && Admit(FormOf(f))) WriteOwned(level, fmt::format(f, std::forward<A>(a)...), fields);
}
template <class... A>
void Trace(fmt::format_string<A...> f, A&&... a) {
  if (Enabled(Level::Trace) && Admit(FormOf(f))) WriteOwned(Level::Trace, fmt::format(f, std::forward<A>(a)...));
}
template <class... A>
void Debug(fmt::format_string<A...> f, A&&... a) {
  if (Enabled(Level::Debug) && Admit(FormOf(f))) WriteOwned(Level::Debug, fmt::format(f, std::forward<A>(a)...));
}
template <class... A>
void Info(fmt::format_string<A...> f, A&&... a) {
  if (Enabled(Level::Info) && Admit(FormOf(f))) WriteOwned(Level::Info, fmt::format(f, std::forward<A>(a)...));
}
template <class... A>
void Warn(fmt::format_string<A...> f, A&&... a) {
  if (Enabled(Level::Warn) && Admit(FormOf(f))) WriteOwned(Level::Warn, fmt::format(f, std::forward<A>(a)...));
}
template <class... A>
void Error(fmt::format_string<A...> f, A&&... a) {
  if (Enabled(Level::Error) && Admit(FormOf(f))) WriteOwned(Level::Error, fmt::format(f, std::forward<A>(a)...));
}
// Writes the line and exits with status 1.
[[noreturn]] void FatalLine(std::string_view message);
template <class... A>
[[noreturn]] void Fatal(fmt::format_string<A...> f, A&&... a) {
  FatalLine(fmt::format(f, std::forward<A>(a)...));
}
// Writes the line and throws Panic with the message.
[[noreturn]] void PanicLine(std::string_view message);
template <class... A>
[[noreturn]] void Panicf(fmt::format_string<A...> f, A&&... a) {
  PanicLine(fmt::format(f, std::forward<A>(a)...));
}

// Ends the process after a panic nobody answered: "panic: <text>" on standard error, status 2.
[[noreturn]] void DieOfPanic(std::string_view text);

}  // namespace plindor::log
