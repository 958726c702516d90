// What the dashboard seed writes that the driver relies on: how many days of each daily report at
// a scale (the operators' pages stay within them) and the operators' accounts. Constants and pure
// functions.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

namespace benchdash {

// A figure of the production-sized data set at `scale`, at least 1.
inline std::int64_t Scaled(double scale, double full) {
  return std::max<std::int64_t>(1, std::llround(full * scale));
}

// The daily reports keep this many days at any scale (a day's rows do not scale): the operators'
// own days of the reports reach 51 days back.
inline constexpr int kReportDaysAtLeast = 60;

// Days of the basic report (a year at scale 1) and of the half-year reports (conditions, goods,
// advertising, features).
inline std::int64_t BasicReportDays(double scale) { return std::max<std::int64_t>(Scaled(scale, 365), kReportDaysAtLeast); }
inline std::int64_t ReportDays(double scale) { return std::max<std::int64_t>(Scaled(scale, 180), kReportDaysAtLeast); }

// The operators' administrator accounts ("operator-1" and on, of the super role), one for each
// operator the driver runs at once, all with one password.
inline constexpr int kOperatorAccounts = 32;
inline constexpr const char* kOperatorPassword = "bench-pw";
inline std::string OperatorName(int n) { return "operator-" + std::to_string(n); }

}  // namespace benchdash
