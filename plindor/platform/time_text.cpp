#include "plindor/platform/time_text.hpp"

#include <cstring>

namespace plindor {

namespace {

// The zone as the C library last read it. localtime_r reads TZ once and again only when tzset()
// (or mktime, strftime, localtime) reads it anew, which also sets these: they change exactly
// when the library's conversions may.
struct ZoneSeen {
  long seconds_west = 0;
  int daylight = 0;
  const char* standard = nullptr;
  const char* summer = nullptr;
  bool operator==(const ZoneSeen&) const = default;
};

ZoneSeen CurrentZone() { return {::timezone, ::daylight, ::tzname[0], ::tzname[1]}; }

}  // namespace

std::tm LocalTm(std::time_t secs) {
  struct Last {
    bool valid = false;
    std::time_t secs = 0;
    ZoneSeen zone;  // the zone it was converted in
    std::tm tm{};
  };
  thread_local Last last;
  if (!last.valid || last.secs != secs || !(last.zone == CurrentZone())) {
    localtime_r(&secs, &last.tm);
    last.secs = secs;
    last.zone = CurrentZone();  // after the conversion: the first one reads the zone
    last.valid = true;
  }
  return last.tm;
}

void AppendDigits(std::string& out, long n, int width) {
  char buf[20];
  for (int i = width - 1; i >= 0; --i, n /= 10) buf[i] = static_cast<char>('0' + n % 10);
  out.append(buf, static_cast<std::size_t>(width));
}

void AppendDateTime(std::string& out, const std::tm& tm, char between, char date) {
  AppendDigits(out, tm.tm_year + 1900L, 4);
  out += date;
  AppendDigits(out, tm.tm_mon + 1, 2);
  out += date;
  AppendDigits(out, tm.tm_mday, 2);
  out += between;
  AppendDigits(out, tm.tm_hour, 2);
  out += ':';
  AppendDigits(out, tm.tm_min, 2);
  out += ':';
  AppendDigits(out, tm.tm_sec, 2);
}

void AppendZoneOffset(std::string& out, long seconds_east) {
  if (seconds_east == 0) {
    out += 'Z';
    return;
  }
  out += seconds_east < 0 ? '-' : '+';
  if (seconds_east < 0) seconds_east = -seconds_east;
  AppendDigits(out, seconds_east / 3600, 2);
  out += ':';
  AppendDigits(out, seconds_east / 60 % 60, 2);
}

}  // namespace plindor
