// The spool's settings: each value in its range taken, every other refused with the setting's name.
#include "plindor/config/record_spool.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace plindor::config {
namespace {

TEST(AdminRecordSpool, TakesEachSettingInItsRangeAndRefusesEveryOtherByName) {
  struct Case {
    const char* key;
    const char* value;  // nullptr: unset
    bool taken;
    // A case without limits of its own expects the defaults. The setting is in megabytes and the
    // result in bytes, hence the shift: 1 becomes 1048576.
    std::uint64_t max_bytes = kDefaultRecordSpoolMb << 20;
    std::chrono::milliseconds spool_after = kDefaultRecordSpoolAfter;
  };
  // The values sit on both sides of the bounds: 1 and 2000 are taken, 0 and 2001 refused.
  // 18446744073709551666 is 2^64 + 50, which would wrap to an acceptable 50 if overflow went
  // unnoticed.
  const Case cases[] = {
      {"ADMIN_RECORD_SPOOL_AFTER_MS", nullptr, true},
      {"ADMIN_RECORD_SPOOL_AFTER_MS", "1", true, kDefaultRecordSpoolMb << 20, std::chrono::milliseconds(1)},
      {"ADMIN_RECORD_SPOOL_AFTER_MS", "2000", true, kDefaultRecordSpoolMb << 20, std::chrono::milliseconds(2000)},
      {"ADMIN_RECORD_SPOOL_AFTER_MS", "0", false},
      {"ADMIN_RECORD_SPOOL_AFTER_MS", "2001", false},
      {"ADMIN_RECORD_SPOOL_AFTER_MS", "-5", false},
      {"ADMIN_RECORD_SPOOL_AFTER_MS", "50ms", false},
      {"ADMIN_RECORD_SPOOL_AFTER_MS", "18446744073709551666", false},
      {"ADMIN_RECORD_SPOOL_MB", "1", true, 1u << 20},
      {"ADMIN_RECORD_SPOOL_MB", "0", false},
      {"ADMIN_RECORD_SPOOL_MB", "1048577", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + "=" + (c.value ? c.value : "<unset>"));
    ::unsetenv("ADMIN_RECORD_SPOOL_AFTER_MS");
    ::unsetenv("ADMIN_RECORD_SPOOL_MB");
    // Both variables are cleared before each case, so neither an earlier case nor the calling
    // shell can affect it.
    if (c.value) ::setenv(c.key, c.value, 1);
    auto setting = AdminRecordSpool();
    ASSERT_EQ(setting.has_value(), c.taken) << (setting ? "" : setting.error().message);
    if (setting) {
      EXPECT_EQ(setting->max_bytes, c.max_bytes);
      EXPECT_EQ(setting->spool_after, c.spool_after);
    } else {
      // c.value is not null here, since the one unset case is expected to be taken; a refused case
      // with nullptr would break this concatenation.
      EXPECT_NE(setting.error().message.find(std::string(c.key) + "=" + c.value), std::string::npos)
          << setting.error().message;
    }
  }
  ::unsetenv("ADMIN_RECORD_SPOOL_AFTER_MS");
  ::unsetenv("ADMIN_RECORD_SPOOL_MB");
}

}  // namespace
}  // namespace plindor::config
