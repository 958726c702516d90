/*
 * Builds the record spool's settings from three environment variables. An unset or empty variable
 * keeps its default, while a malformed or out-of-range number fails the whole call rather than
 * falling back.
 */
#include "plindor/config/record_spool.hpp"

#include "plindor/config/env.hpp"

#include <fmt/format.h>

#include <charconv>
#include <optional>
#include <string_view>

namespace plindor::config {

namespace {

// A whole number from 1 to `most`, digits only (no sign, no blank).
std::optional<std::uint64_t> WholeUpTo(std::string_view set, std::uint64_t most) {
  std::uint64_t v = 0;
  const char* end = set.data() + set.size();
  auto [ptr, ec] = std::from_chars(set.data(), end, v);
  // The ptr test refuses trailing text such as "50ms", and from_chars itself accepts no sign or
  // leading blank for an unsigned type. Overflow arrives as ec.
  if (ec != std::errc() || ptr != end || v == 0 || v > most) return std::nullopt;
  return v;
}

}  // namespace

Result<RecordSpoolSetting> AdminRecordSpool() {
  RecordSpoolSetting out{.path = GetenvOr("ADMIN_RECORD_SPOOL", kDefaultRecordSpool)};
  std::uint64_t mb = kDefaultRecordSpoolMb;
  if (std::string set = Getenv("ADMIN_RECORD_SPOOL_MB"); !set.empty()) {
    auto v = WholeUpTo(set, kMostRecordSpoolMb);
    if (!v)
      return Fail(fmt::format("ADMIN_RECORD_SPOOL_MB={}: a whole number of megabytes from 1 to {}", set,
                              kMostRecordSpoolMb));
    mb = *v;
  }
  // Megabytes to bytes: 2048 becomes 2147483648. The largest setting, 2^20, becomes 2^40, so the
  // shift cannot overflow.
  out.max_bytes = mb << 20;
  if (std::string set = Getenv("ADMIN_RECORD_SPOOL_AFTER_MS"); !set.empty()) {
    constexpr auto kMost = static_cast<std::uint64_t>(kMostRecordSpoolAfter.count());
    auto ms = WholeUpTo(set, kMost);
    if (!ms)
      return Fail(fmt::format("ADMIN_RECORD_SPOOL_AFTER_MS={}: a whole number of milliseconds from 1 to {}", set,
                              kMost));
    out.spool_after = std::chrono::milliseconds(*ms);
  }
  return out;
}

}  // namespace plindor::config
