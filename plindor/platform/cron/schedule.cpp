/*
 * Parses a cron expression into one bit set per field, or into a fixed delay for "@every", and
 * finds the next matching time. Parse expands descriptors to five fields, and Field turns each
 * into bits, where bit v set means that value v matches. Next tests those bits against local
 * calendar time, moving from month down to minute. A zero TimePoint from Next means that nothing
 * matched, and Cron then leaves the job idle.
 */
#include "plindor/platform/cron/schedule.hpp"

#include <fmt/format.h>

#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <ctime>
#include <string>
#include <vector>

namespace plindor::cron {

namespace {

// Marks a field written as a plain star. The largest real value is 59, so bit 63 cannot clash with
// one.
constexpr std::uint64_t kStar = 1ull << 63;

struct Bounds {
  int min, max;
  int open_max;                            // end of "*" and of "N/step"
  std::array<std::string_view, 12> names;  // names[i] stands for name_base + i
  int name_base;
};

constexpr Bounds kMinute{0, 59, 59, {}, 0};
constexpr Bounds kHour{0, 23, 23, {}, 0};
constexpr Bounds kDom{1, 31, 31, {}, 0};
constexpr Bounds kMonth{1, 12, 12, {"jan", "feb", "mar", "apr", "may", "jun", "jul", "aug", "sep", "oct", "nov", "dec"}, 1};
// 7 is accepted as another name for Sunday.
constexpr Bounds kDow{0, 7, 6, {"sun", "mon", "tue", "wed", "thu", "fri", "sat"}, 0};
constexpr Bounds kStep{1, 1 << 20, 1 << 20, {}, 0};

// Empty pieces are kept and there is at least one piece, so callers may read the first unchecked.
// "1,,2" gives three, and the empty one is refused by Value.
std::vector<std::string_view> Split(std::string_view s, char sep) {
  std::vector<std::string_view> out;
  for (size_t start = 0;;) {
    size_t p = s.find(sep, start);
    out.push_back(s.substr(start, p == std::string_view::npos ? std::string_view::npos : p - start));
    if (p == std::string_view::npos) return out;
    start = p + 1;
  }
}

// Uses only the names in the bounds; Field checks the range afterwards. For months "MAR" is found
// at index 2 and gives 3.
Result<int> Value(std::string_view s, const Bounds& b) {
  std::string lower;
  for (char c : s) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (size_t i = 0; i < b.names.size(); ++i)
    if (!b.names[i].empty() && b.names[i] == lower) return static_cast<int>(i) + b.name_base;
  int v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // The number must use up the whole text, so "5x" is an error rather than 5.
  if (s.empty() || ec != std::errc() || p != s.data() + s.size()) return Fail(fmt::format("bad value \"{}\"", s));
  return v;
}

Result<std::uint64_t> Field(std::string_view field, const Bounds& b) {
  std::uint64_t bits = 0;
  for (std::string_view part : Split(field, ',')) {
    auto step_parts = Split(part, '/');
    if (step_parts.size() > 2) return Fail(fmt::format("bad step in \"{}\"", part));
    std::string_view range = step_parts[0];
    int lo, hi, step = 1;
    bool star = range == "*" || range == "?";
    if (star) {
      lo = b.min;
      // For weekdays this is 6, not 7, so a star does not set Sunday twice.
      hi = b.open_max;
    } else {
      auto ends = Split(range, '-');
      if (ends.size() > 2) return Fail(fmt::format("bad range \"{}\"", range));
      auto first = Value(ends[0], b);
      if (!first) return std::unexpected(first.error());
      lo = hi = *first;
      if (ends.size() == 2) {
        auto last = Value(ends[1], b);
        if (!last) return std::unexpected(last.error());
        hi = *last;
      }
    }
    if (step_parts.size() == 2) {
      auto s = Value(step_parts[1], kStep);
      if (!s || *s <= 0) return Fail(fmt::format("bad step in \"{}\"", part));
      // With minutes, "5/20" runs from 5 to 59 and sets 5, 25 and 45, while "5-30/10" keeps its
      // own end and sets 5, 15 and 25.
      step = *s;
      // "N/step" means from N to the end of the range.
      if (!star && range.find('-') == std::string_view::npos) hi = b.open_max;
    }
    // Keeps the shift below within the 64 bits and clear of the star mark. A range that wraps,
    // such as hours "22-2", is refused.
    if (lo < b.min || hi > b.max || lo > hi)
      return Fail(fmt::format("\"{}\" is outside {}-{}", part, b.min, b.max));
    for (int v = lo; v <= hi; v += step) bits |= 1ull << v;
    if (star && step == 1) bits |= kStar;
  }
  return bits;
}

// Go-style duration: a sequence of decimal numbers with units ns, us, µs, ms, s, m, h.
Result<std::chrono::nanoseconds> Duration(std::string_view s) {
  if (s.empty()) return Fail("empty duration");
  long double total = 0;
  std::string_view rest = s;
  // Each turn takes one number and its unit: "1h30m" adds 3600e9 and 1800e9 to give 5.4e12
  // nanoseconds. A sign or a number without a unit is an error.
  while (!rest.empty()) {
    size_t n = 0;
    while (n < rest.size() && (std::isdigit(static_cast<unsigned char>(rest[n])) || rest[n] == '.')) ++n;
    if (n == 0) return Fail(fmt::format("bad duration \"{}\"", s));
    long double number = std::stold(std::string(rest.substr(0, n)));
    rest.remove_prefix(n);
    size_t u = 0;
    while (u < rest.size() && !std::isdigit(static_cast<unsigned char>(rest[u])) && rest[u] != '.') ++u;
    std::string_view unit = rest.substr(0, u);
    rest.remove_prefix(u);
    long double scale;
    if (unit == "ns") scale = 1;
    else if (unit == "us" || unit == "\xC2\xB5s" || unit == "\xCE\xBCs") scale = 1e3;
    else if (unit == "ms") scale = 1e6;
    else if (unit == "s") scale = 1e9;
    else if (unit == "m") scale = 60e9;
    else if (unit == "h") scale = 3600e9;
    else return Fail(fmt::format("bad duration unit in \"{}\"", s));
    total += number * scale;
  }
  // A 64-bit count holds about 9.2e18, so this limit keeps the cast below from overflowing.
  if (total > 1e18L) return Fail(fmt::format("duration \"{}\" is too long", s));
  return std::chrono::nanoseconds(static_cast<std::int64_t>(total));
}

bool Has(std::uint64_t bits, int v) { return bits & (1ull << v); }

}  // namespace

Result<Schedule> Schedule::Parse(std::string_view spec) {
  while (!spec.empty() && std::isspace(static_cast<unsigned char>(spec.front()))) spec.remove_prefix(1);
  while (!spec.empty() && std::isspace(static_cast<unsigned char>(spec.back()))) spec.remove_suffix(1);
  auto fail = [&](const std::string& why) { return Fail(fmt::format("cron expression \"{}\": {}", spec, why)); };

  if (spec.starts_with("@every ")) {
    auto d = Duration(spec.substr(7));
    if (!d) return fail(d.error().message);
    Schedule s;
    // Whole seconds, at least one: a shorter delay would spin.
    s.every_ = std::max(std::chrono::seconds(1), std::chrono::duration_cast<std::chrono::seconds>(*d));
    return s;
  }
  std::string_view expanded = spec;
  if (spec == "@yearly" || spec == "@annually") expanded = "0 0 1 1 *";
  else if (spec == "@monthly") expanded = "0 0 1 * *";
  else if (spec == "@weekly") expanded = "0 0 * * 0";
  else if (spec == "@daily" || spec == "@midnight") expanded = "0 0 * * *";
  else if (spec == "@hourly") expanded = "0 * * * *";
  else if (spec.starts_with("@")) return fail("unknown descriptor");

  std::vector<std::string_view> fields;
  // Empty pieces are skipped, so several spaces between fields count as one.
  for (std::string_view f : Split(expanded, ' '))
    if (!f.empty()) fields.push_back(f);
  if (fields.size() != 5) return fail(fmt::format("expected 5 fields, found {}", fields.size()));

  Schedule s;
  // This array and the next run in parallel, in the order the fields are written; a change to one
  // needs the same change in the other.
  const Bounds* bounds[] = {&kMinute, &kHour, &kDom, &kMonth, &kDow};
  std::uint64_t* out[] = {&s.minute_, &s.hour_, &s.dom_, &s.month_, &s.dow_};
  for (int i = 0; i < 5; ++i) {
    auto bits = Field(fields[i], *bounds[i]);
    if (!bits) return fail(bits.error().message);
    *out[i] = *bits;
  }
  // Moves Sunday from bit 7 to bit 0, the number tm_wday uses: "5-7" ends as 5, 6 and 0. The star
  // mark is left alone.
  if (Has(s.dow_, 7)) s.dow_ = (s.dow_ & ~(1ull << 7)) | 1ull;
  return s;
}

TimePoint Schedule::Next(TimePoint t) const {
  using namespace std::chrono;
  // The fraction of a second is cut off first: 12:00:00.7 with a delay of 90 seconds gives
  // 12:01:30.
  if (every_.count() > 0) return time_point_cast<seconds>(t) + every_;

  // Walk forward field by field in local time, normalising through mktime.
  std::time_t start = system_clock::to_time_t(time_point_cast<seconds>(t)) + 60;
  std::tm tm{};
  localtime_r(&start, &tm);
  // With the minute added above, this makes the search start at the next whole minute, so the
  // result is later than t: 10:07:42 starts at 10:08:00.
  tm.tm_sec = 0;
  // Ends the search for dates that do not exist, such as 30 February.
  int limit_year = tm.tm_year + 5;

  auto normalise = [&] {
    // With -1, mktime works out daylight saving for the changed date itself. It also carries
    // overflow, so 32 January becomes 1 February, and localtime_r then refills the fields, weekday
    // included.
    tm.tm_isdst = -1;
    std::time_t n = std::mktime(&tm);
    localtime_r(&n, &tm);
  };
  auto day_matches = [&] {
    bool dom = Has(dom_, tm.tm_mday), dow = Has(dow_, tm.tm_wday);
    // With a star in either field, both must match, so "0 0 13 * *" means the 13th alone. With
    // both restricted, either is enough: "0 0 13 * 5" runs on the 13th and on every Friday.
    if ((dom_ & kStar) || (dow_ & kStar)) return dom && dow;
    return dom || dow;
  };

  while (tm.tm_year <= limit_year) {
    // tm_mon counts from 0 and the field from 1. A mismatch moves to the start of the next month,
    // and smaller units are reset so that no earlier match there is passed over.
    if (!Has(month_, tm.tm_mon + 1)) {
      tm.tm_mon += 1;
      tm.tm_mday = 1;
      tm.tm_hour = tm.tm_min = 0;
      normalise();
      continue;
    }
    if (!day_matches()) {
      tm.tm_mday += 1;
      tm.tm_hour = tm.tm_min = 0;
      normalise();
      // Starts again from the month, since the added day may have carried into a month that does
      // not match. The hour and minute steps do so for the same reason.
      continue;
    }
    if (!Has(hour_, tm.tm_hour)) {
      tm.tm_hour += 1;
      tm.tm_min = 0;
      normalise();
      continue;
    }
    if (!Has(minute_, tm.tm_min)) {
      tm.tm_min += 1;
      normalise();
      continue;
    }
    tm.tm_isdst = -1;
    return system_clock::from_time_t(std::mktime(&tm));
  }
  return TimePoint{};
}

}  // namespace plindor::cron
