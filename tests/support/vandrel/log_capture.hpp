// Captures what the exporter's package logger logs, for tests that run steps in process: one
// hook on the logger for the life of the test binary, emptied by each LogCapture. Tests of one
// binary run one after another; the hook itself locks.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <string>
#include <vector>

#include "vandrel/quorvel/log/log.hpp"

namespace testsupport::vandrel {

class CaptureHook : public ::vandrel::logger::Hook {
 public:
  std::vector<::vandrel::logger::Level> Levels() const override { return ::vandrel::logger::AllLevels(); }
  std::optional<std::string> Fire(const ::vandrel::logger::Entry& e) override {
    std::lock_guard lock(mu_);
    lines_.push_back(std::string(::vandrel::logger::LevelName(e.level)) + ": " + e.message);
    return std::nullopt;
  }
  std::vector<std::string> Take() {
    std::lock_guard lock(mu_);
    return std::exchange(lines_, {});
  }

 private:
  std::mutex mu_;
  std::vector<std::string> lines_;
};

// "level: message" of every entry logged since it was made.
class LogCapture {
 public:
  LogCapture() { Hook()->Take(); }
  std::vector<std::string> Lines() { return Hook()->Take(); }

 private:
  static CaptureHook* Hook() {
    static CaptureHook* hook = [] {
      auto h = std::make_shared<CaptureHook>();
      ::vandrel::log::OutHandler().AddHook(h);
      return h.get();  // the logger keeps it alive
    }();
    return hook;
  }
};

}  // namespace testsupport::vandrel
