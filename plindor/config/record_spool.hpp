// Where the administrators' operation records wait while NATS cannot take them, and how much may
// wait there: ADMIN_RECORD_SPOOL and ADMIN_RECORD_SPOOL_MB, read at start-up. Thread-safe.
#pragma once

#include "plindor/platform/error.hpp"

#include <cstdint>
#include <string>

namespace plindor::config {

inline constexpr const char* kDefaultRecordSpool = ".local/admin_records.spool";
inline constexpr std::uint64_t kDefaultRecordSpoolMb = 2048;
inline constexpr std::uint64_t kMostRecordSpoolMb = 1u << 20;  // a tebibyte

struct RecordSpoolSetting {
  std::string path;
  std::uint64_t max_bytes = 0;
};

// The error names the setting and what it takes.
Result<RecordSpoolSetting> AdminRecordSpool();

}  // namespace plindor::config
