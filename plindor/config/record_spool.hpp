// Where the administrators' operation records wait while NATS cannot take them, and how much may
// wait there: ADMIN_RECORD_SPOOL and ADMIN_RECORD_SPOOL_MB, and how long a record waits in memory
// for the stream before it goes there: ADMIN_RECORD_SPOOL_AFTER_MS. Read at start-up. Thread-safe.
#pragma once

#include "plindor/platform/error.hpp"

#include <chrono>
#include <cstdint>
#include <string>

namespace plindor::config {

inline constexpr const char* kDefaultRecordSpool = ".local/admin_records.spool";
inline constexpr std::uint64_t kDefaultRecordSpoolMb = 2048;
inline constexpr std::uint64_t kMostRecordSpoolMb = 1u << 20;  // a tebibyte
inline constexpr std::chrono::milliseconds kDefaultRecordSpoolAfter{50};
inline constexpr std::chrono::milliseconds kMostRecordSpoolAfter{2'000};  // the acknowledgement's own time-out

struct RecordSpoolSetting {
  std::string path;
  std::uint64_t max_bytes = 0;
  std::chrono::milliseconds spool_after = kDefaultRecordSpoolAfter;
};

// The error names the setting and what it takes.
Result<RecordSpoolSetting> AdminRecordSpool();

}  // namespace plindor::config
