// A logger hook that sends each entry to a writer or appends it to a file chosen by the entry's
// level, with a pre-write check through which a write buffer in front of the writers is flushed
// from outside the logger. One lock serialises every operation; safe to share between threads.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "vandrel/platform/logger/logger.hpp"

namespace vandrel::lfshook {

using PathMap = std::map<logger::Level, std::string>;
using WriterMap = std::map<logger::Level, std::shared_ptr<logger::Writer>>;
// Called with the writer and the entry before a write (true: skip the write), and with no entry
// to ask for a flush.
using CheckWriteBuffer = std::function<bool(logger::Writer* writer, const logger::Entry* entry)>;

class LfsHook : public logger::Hook {
 public:
  using Output = std::variant<WriterMap, PathMap, std::string, std::shared_ptr<logger::Writer>>;

  static std::shared_ptr<LfsHook> NewHook(Output output, std::shared_ptr<logger::Formatter> formatter);

  void SetFormatter(std::shared_ptr<logger::Formatter> formatter);
  void SetDefaultPath(std::string path);
  void SetDefaultWriter(std::shared_ptr<logger::Writer> writer);
  void SetCheckWriteBuffer(CheckWriteBuffer check);
  void SafeCheckWriteBuffer(logger::Level level);

  std::optional<std::string> Fire(const logger::Entry& e) override;
  std::vector<logger::Level> Levels() const override;

 private:
  std::optional<std::string> ioWrite(const logger::Entry& e);
  std::optional<std::string> fileWrite(const logger::Entry& e);

  PathMap paths_;
  WriterMap writers_;
  std::vector<logger::Level> levels_;
  mutable std::mutex lock_;
  std::shared_ptr<logger::Formatter> formatter_;
  std::string defaultPath_;
  std::shared_ptr<logger::Writer> defaultWriter_;
  bool hasDefaultPath_ = false;
  bool hasDefaultWriter_ = false;
  CheckWriteBuffer onCheckWritebuffer_;
};

}  // namespace vandrel::lfshook
