// Sets the process's local zone (TZ) for the life of the object and restores the earlier one.
// Changes process-wide state: not for tests that run threads reading the local zone meanwhile.
#pragma once

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace testsupport {

class ScopedZone {
 public:
  explicit ScopedZone(const char* tz) {
    if (const char* old = std::getenv("TZ")) old_ = old;
    Set(tz);
  }
  ~ScopedZone() { Set(old_ ? old_->c_str() : nullptr); }
  ScopedZone(const ScopedZone&) = delete;
  ScopedZone& operator=(const ScopedZone&) = delete;

  // Switches to another zone; the destructor still restores the one from before construction.
  static void Set(const char* tz) {
    if (tz) ::setenv("TZ", tz, 1);
    else ::unsetenv("TZ");
    ::tzset();
  }

 private:
  std::optional<std::string> old_;
};

}  // namespace testsupport
