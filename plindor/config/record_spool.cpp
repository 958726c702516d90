#include "plindor/config/record_spool.hpp"

#include "plindor/config/env.hpp"

#include <fmt/format.h>

#include <charconv>

namespace plindor::config {

Result<RecordSpoolSetting> AdminRecordSpool() {
  RecordSpoolSetting out{.path = GetenvOr("ADMIN_RECORD_SPOOL", kDefaultRecordSpool)};
  std::uint64_t mb = kDefaultRecordSpoolMb;
  if (std::string set = Getenv("ADMIN_RECORD_SPOOL_MB"); !set.empty()) {
    const char* end = set.data() + set.size();
    auto [ptr, ec] = std::from_chars(set.data(), end, mb);
    if (ec != std::errc() || ptr != end || mb == 0 || mb > kMostRecordSpoolMb)
      return Fail(fmt::format("ADMIN_RECORD_SPOOL_MB={}: a whole number of megabytes from 1 to {}", set,
                              kMostRecordSpoolMb));
  }
  out.max_bytes = mb << 20;
  if (std::string set = Getenv("ADMIN_RECORD_SPOOL_AFTER_MS"); !set.empty()) {
    const char* end = set.data() + set.size();
    std::uint64_t ms = 0;
    auto [ptr, ec] = std::from_chars(set.data(), end, ms);
    if (ec != std::errc() || ptr != end || ms == 0 || ms > static_cast<std::uint64_t>(kMostRecordSpoolAfter.count()))
      return Fail(fmt::format("ADMIN_RECORD_SPOOL_AFTER_MS={}: a whole number of milliseconds from 1 to {}", set,
                              kMostRecordSpoolAfter.count()));
    out.spool_after = std::chrono::milliseconds(ms);
  }
  return out;
}

}  // namespace plindor::config
