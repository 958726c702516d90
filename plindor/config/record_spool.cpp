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
  return out;
}

}  // namespace plindor::config
