// A log file that starts a new file every period: the file name is a strftime pattern of the
// period's start in the local zone, and only the newest files up to a count are kept.
// Safe to share between threads.
#pragma once

#include <chrono>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "vandrel/platform/logger/logger.hpp"

namespace vandrel::rotatelog {

class RotateLog : public logger::Writer {
 public:
  // The pattern may use %Y %m %d %H %M %S; anything else after a % is an error.
  static std::expected<std::shared_ptr<RotateLog>, std::string> New(std::string pattern, std::chrono::seconds period,
                                                                    unsigned keep);
  ~RotateLog() override;

  std::optional<std::string> Write(std::string_view bytes) override;
  // Name of the file that a write at that moment goes to.
  std::string FileNameAt(std::int64_t unix_seconds) const;

 private:
  RotateLog(std::string pattern, std::chrono::seconds period, unsigned keep)
      : pattern_(std::move(pattern)), period_(period), keep_(keep) {}
  void Prune();

  std::mutex mu_;
  std::string pattern_;
  std::chrono::seconds period_;
  unsigned keep_;
  std::string current_;
  int fd_ = -1;
};

}  // namespace vandrel::rotatelog
