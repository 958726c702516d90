// Runs the forms tests in the back end's local zone, as start-up sets it.
#pragma once

#include <cstdlib>
#include <ctime>

namespace formstest {

inline void UseLocalZone() {
  setenv("TZ", "Asia/Shanghai", 1);
  tzset();
}

}  // namespace formstest
