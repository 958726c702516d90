// The main log of the back end. Every part writes through these functions; the sinks (rotating
// file and standard output) are set up once at start-up. Safe to call from any thread.
// Fatal writes the line and ends the process with status 1; Panic writes it and throws Panic,
// which the request middleware answers and which ends the process anywhere else.
#pragma once

#include <fmt/format.h>

#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

namespace plindor::log {

enum class Level { Trace, Debug, Info, Warn, Error, Fatal, Panic };

// Fields attached to a line, written in key order after the message.
using Fields = std::map<std::string, std::string>;

struct Panic : std::runtime_error {
  using std::runtime_error::runtime_error;
};

void Write(Level level, std::string_view message, const Fields& fields = {});
bool Enabled(Level level);

template <class... A>
void Trace(fmt::format_string<A...> f, A&&... a) {
  if (Enabled(Level::Trace)) Write(Level::Trace, fmt::format(f, std::forward<A>(a)...));
}
template <class... A>
void Debug(fmt::format_string<A...> f, A&&... a) {
  if (Enabled(Level::Debug)) Write(Level::Debug, fmt::format(f, std::forward<A>(a)...));
}
template <class... A>
void Info(fmt::format_string<A...> f, A&&... a) {
  if (Enabled(Level::Info)) Write(Level::Info, fmt::format(f, std::forward<A>(a)...));
}
template <class... A>
void Warn(fmt::format_string<A...> f, A&&... a) {
  if (Enabled(Level::Warn)) Write(Level::Warn, fmt::format(f, std::forward<A>(a)...));
}
template <class... A>
void Error(fmt::format_string<A...> f, A&&... a) {
  if (Enabled(Level::Error)) Write(Level::Error, fmt::format(f, std::forward<A>(a)...));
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

}  // namespace plindor::log
