// How many days of each daily report the dashboard seed writes at a scale, shared by the seed and
// by the driver, which keeps the operators' pages within them. Constants and pure functions.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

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

}  // namespace benchdash
