#include "plindor/platform/time_text.hpp"

#include <cstdlib>
#include <cstring>

namespace plindor {

std::tm LocalTm(std::time_t secs) {
  struct Last {
    bool valid = false;
    std::time_t secs = 0;
    std::string tz;  // the TZ variable it was converted under
    std::tm tm{};
  };
  thread_local Last last;
  const char* tz = std::getenv("TZ");
  std::string_view zone = tz ? tz : "\n";  // a value TZ cannot hold stands for unset
  if (!last.valid || last.secs != secs || last.tz != zone) {
    localtime_r(&secs, &last.tm);
    last.secs = secs;
    last.tz.assign(zone);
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
