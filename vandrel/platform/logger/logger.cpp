/*
 * Entries pass a level check and then go, under one mutex, first to the hooks that take their
 * level and then through the formatter to the output. A failing hook, formatter or output is
 * reported on standard error and not to the caller. Panic entries end in an exception, fatal ones
 * in the exit handlers and then the exit function. The setters take the same mutex, so a new
 * setting applies between entries and not in the middle of one.
 */
#include "vandrel/platform/logger/logger.hpp"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <stdexcept>

#include <fmt/format.h>

#include "vandrel/platform/json/encode.hpp"
#include "vandrel/platform/timefmt/timefmt.hpp"

namespace vandrel::logger {

std::string_view LevelName(Level level) {
  switch (level) {
    case Level::kPanic: return "panic";
    case Level::kFatal: return "fatal";
    case Level::kError: return "error";
    case Level::kWarning: return "warning";
    case Level::kInfo: return "info";
    case Level::kDebug: return "debug";
    case Level::kTrace: return "trace";
  }
  // Reached only by a value cast to Level from outside the enumerators.
  return "unknown";
}

const std::vector<Level>& AllLevels() {
  static const std::vector<Level> all{Level::kPanic, Level::kFatal, Level::kError, Level::kWarning,
                                      Level::kInfo,  Level::kDebug, Level::kTrace};
  return all;
}

std::expected<std::string, std::string> JsonFormatter::Format(const Entry& e) const {
  json::Encoder enc;
  enc.Char('{');
  enc.Key("level");
  enc.String(LevelName(e.level));
  enc.Char(',');
  enc.Key("msg");
  enc.String(e.message);
  enc.Char(',');
  enc.Key("time");
  enc.String(timefmt::FormatLocal(e.unix_seconds, layout_.c_str()));
  for (const auto& [key, value] : e.fields) {
    enc.Char(',');
    enc.Key(key);
    enc.String(value);
  }
  enc.Char('}');
  enc.out() += '\n';
  return std::move(enc.out());
}

std::expected<std::string, std::string> TextFormatter::Format(const Entry& e) const {
  // The encoder serves for its string quoting; blanks, keys and '=' go straight into its buffer,
  // so keys appear as given.
  json::Encoder quoted;
  quoted.String(e.message);
  for (const auto& [key, value] : e.fields) {
    quoted.out() += ' ';
    quoted.out() += key;
    quoted.out() += '=';
    quoted.String(value);
  }
  return fmt::format("time=\"{}\" level={} msg={}\n", timefmt::FormatLocal(e.unix_seconds, "%Y-%m-%dT%H:%M:%S%z"),
                     LevelName(e.level), quoted.out());
}

// write may take only part of the bytes, so the loop drops what was taken and goes on until none
// are left. Empty input makes no system call and counts as success.
std::optional<std::string> FdWriter::Write(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::string(std::strerror(errno));
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return std::nullopt;
}

void WriteStderr(std::string_view text) { FdWriter(2).Write(text); }

Logger::Logger()
    : formatter_(std::make_shared<TextFormatter>()), exit_([](int code) {
        // _Exit runs no atexit handlers or static destructors, so buffered stdio output has to be
        // flushed first.
        std::fflush(nullptr);
        std::_Exit(code);
      }) {}

void Logger::SetLevel(Level level) {
  std::lock_guard lock(mu_);
  level_ = level;
}

Level Logger::level() const {
  std::lock_guard lock(mu_);
  return level_;
}

void Logger::AddHook(std::shared_ptr<Hook> hook) {
  std::lock_guard lock(mu_);
  hooks_.push_back(std::move(hook));
}

void Logger::SetFormatter(std::shared_ptr<Formatter> f) {
  std::lock_guard lock(mu_);
  formatter_ = std::move(f);
}

void Logger::SetOutput(std::shared_ptr<Writer> out) {
  std::lock_guard lock(mu_);
  out_ = std::move(out);
}

void Logger::RegisterExitHandler(std::function<void()> handler) {
  std::lock_guard lock(mu_);
  exit_handlers_.push_back(std::move(handler));
}

void Logger::SetExitFunc(std::function<void(int)> exit) {
  std::lock_guard lock(mu_);
  exit_ = std::move(exit);
}

void Logger::Log(Level level, std::string message, Fields fields) {
  std::vector<std::function<void()>> handlers;
  std::function<void(int)> exit;
  {
    std::lock_guard lock(mu_);
    // Lower numbers are more severe: with level_ at kInfo (4), kDebug (5) returns here and kError
    // (2) goes on.
    if (static_cast<int>(level) > static_cast<int>(level_)) return;
    Entry e{level, std::move(message),
            std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
                .count(),
            std::move(fields)};
    // Hooks, formatter and output run with mu_ held, and std::mutex is not recursive, so none of
    // them may call this logger.
    for (const auto& h : hooks_) {
      for (Level l : h->Levels()) {
        if (l != level) continue;
        if (auto err = h->Fire(e)) WriteStderr(fmt::format("Failed to fire hook: {}\n", *err));
        // A hook that lists a level twice still fires once per entry.
        break;
      }
    }
    if (out_) {
      auto bytes = formatter_->Format(e);
      if (!bytes) WriteStderr(fmt::format("Failed to obtain reader, {}\n", bytes.error()));
      else if (auto err = out_->Write(*bytes)) WriteStderr(fmt::format("Failed to write to log, {}\n", *err));
    }
    // The text was moved into e, so it is read from there; unwinding releases mu_.
    if (level == Level::kPanic) throw std::runtime_error(e.message);
    if (level != Level::kFatal) return;
    // Copied so that handlers run after mu_ is released and may log themselves.
    handlers = exit_handlers_;
    exit = exit_;
  }
  for (auto& h : handlers) h();
  exit(1);
}

}  // namespace vandrel::logger
