// A leveled logger with hooks, formatters and exit handlers: each entry at or above the
// logger's level goes to every hook that takes its level and to the main output; a fatal entry
// then runs the exit handlers and ends the process with status 1. Safe to share between threads.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vandrel::logger {

// From the most to the least severe.
enum class Level : int { kPanic = 0, kFatal, kError, kWarning, kInfo, kDebug, kTrace };

std::string_view LevelName(Level level);
const std::vector<Level>& AllLevels();

// Named values of an entry beside its message, in the order given.
using Fields = std::vector<std::pair<std::string, std::string>>;

struct Entry {
  Level level = Level::kInfo;
  std::string message;
  std::int64_t unix_seconds = 0;
  Fields fields;
};

class Formatter {
 public:
  virtual ~Formatter() = default;
  virtual std::expected<std::string, std::string> Format(const Entry& e) const = 0;
};

// {"level":...,"msg":...,"time":...} and a line end, the entry's fields after the time; the
// time in the local zone.
class JsonFormatter : public Formatter {
 public:
  explicit JsonFormatter(std::string strftime_layout) : layout_(std::move(strftime_layout)) {}
  std::expected<std::string, std::string> Format(const Entry& e) const override;

 private:
  std::string layout_;
};

// time="..." level=... msg="..." key="..." and a line end.
class TextFormatter : public Formatter {
 public:
  std::expected<std::string, std::string> Format(const Entry& e) const override;
  void set_disable_colors(bool b) { disable_colors_ = b; }
  bool disable_colors() const { return disable_colors_; }

 private:
  bool disable_colors_ = false;
};

class Writer {
 public:
  virtual ~Writer() = default;
  virtual std::optional<std::string> Write(std::string_view bytes) = 0;
};

class Hook {
 public:
  virtual ~Hook() = default;
  virtual std::vector<Level> Levels() const = 0;
  virtual std::optional<std::string> Fire(const Entry& e) = 0;
};

class Logger {
 public:
  Logger();

  void SetLevel(Level level);
  Level level() const;
  void AddHook(std::shared_ptr<Hook> hook);
  void SetFormatter(std::shared_ptr<Formatter> f);
  void SetOutput(std::shared_ptr<Writer> out);  // null: the main output is discarded
  void RegisterExitHandler(std::function<void()> handler);
  void SetExitFunc(std::function<void(int)> exit);  // default: flush stdio and end the process

  // An entry at or below the logger's level; fatal and panic entries do not return normally.
  void Log(Level level, std::string message, Fields fields = {});

 private:
  mutable std::mutex mu_;
  Level level_ = Level::kInfo;
  std::vector<std::shared_ptr<Hook>> hooks_;
  std::shared_ptr<Formatter> formatter_;
  std::shared_ptr<Writer> out_;
  std::vector<std::function<void()>> exit_handlers_;
  std::function<void(int)> exit_;
};

// Writes to a file descriptor (standard error for the logger's own complaints).
class FdWriter : public Writer {
 public:
  explicit FdWriter(int fd) : fd_(fd) {}
  std::optional<std::string> Write(std::string_view bytes) override;

 private:
  int fd_;
};

// The logger's own complaints ("Failed to fire hook: ...") go to standard error.
void WriteStderr(std::string_view text);

}  // namespace vandrel::logger
