// A log file that rotates by size: past max_bytes the file is renamed with the local time of
// rotation (name-2024-05-01T12-00-00.000.log), gzip-compressed, and old backups beyond the count
// or age limit are removed, on a background thread. Safe to share between threads.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "plindor/platform/error.hpp"

namespace plindor::log {

struct RotateOptions {
  std::string path;
  std::uint64_t max_bytes = 50ull * 1024 * 1024;
  int max_backups = 10;
  std::chrono::seconds max_age = std::chrono::hours(24 * 15);
  bool compress = true;
  // Rotation names and backup ages; empty means the system clock.
  std::function<std::chrono::system_clock::time_point()> now;
};

class RotatingFile {
 public:
  explicit RotatingFile(RotateOptions options);
  ~RotatingFile();  // finishes the pending compression and pruning
  RotatingFile(const RotatingFile&) = delete;
  RotatingFile& operator=(const RotatingFile&) = delete;

  // Appends the bytes, rotating first when they would take the file past max_bytes.
  Result<void> Write(std::string_view bytes);
  // Appends lines held back to back in `bytes`, `lengths` giving the size of each, with as few
  // writes as the limit allows: the file rotates between two lines, never inside one. `whole`
  // counts the lines written completely, all of them unless an error is returned.
  Result<void> WriteLines(std::string_view bytes, std::span<const std::size_t> lengths, std::size_t& whole);
  // Blocks until the background compression and pruning have caught up.
  void WaitIdle();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace plindor::log
