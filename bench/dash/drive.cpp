// The dashboard benchmark's driver: logs in to a running back end, then calls each route of
// routes.hpp with 1, 4 and 16 operators at once and prints per route and level the latency
// percentiles, the statements the back end sent per request (counted in its SQL log) and its
// memory. Usage:
//   bench_dash_drive -port 8080 -pid <plindor pid> -log <plindor stdout file> [-requests 20] [-levels 1,4,16]
//                    [-only name,...] [-skip name,...]
#include "bench/dash/routes.hpp"

#include <curl/curl.h>
#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Options {
  int port = 0;
  int pid = 0;
  std::string log;
  int requests = 20;  // per operator, per route and level
  std::vector<int> levels{1, 4, 16};
  std::string user = "bench", password = "bench-pw";
  std::vector<std::string> only, skip;  // route names
};

std::vector<std::string> Names(const std::string& list) {
  std::vector<std::string> out;
  std::stringstream s(list);
  for (std::string part; std::getline(s, part, ',');)
    if (!part.empty()) out.push_back(part);
  return out;
}

bool Listed(const std::vector<std::string>& names, const char* name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

std::size_t Collect(char* data, std::size_t size, std::size_t n, void* out) {
  static_cast<std::string*>(out)->append(data, size * n);
  return size * n;
}

struct Client {
  CURL* curl = curl_easy_init();
  ~Client() { curl_easy_cleanup(curl); }
  // The status and body of one request; status 0 when it failed.
  long Call(const Options& o, const std::string& method, const std::string& target, const std::string& token,
            const std::string& json, std::string& body) {
    body.clear();
    std::string url = fmt::format("http://127.0.0.1:{}{}", o.port, target);
    curl_slist* headers = nullptr;
    if (!token.empty()) headers = curl_slist_append(headers, ("authorization: " + token).c_str());
    if (!json.empty()) headers = curl_slist_append(headers, "Content-Type: application/json");
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, json.empty() ? nullptr : json.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPGET, json.empty() && method == "GET" ? 1L : 0L);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 120L);
    CURLcode rc = curl_easy_perform(curl);
    curl_slist_free_all(headers);
    long status = 0;
    if (rc == CURLE_OK) curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    return status;
  }
};

std::string Date(int days_back) {
  std::time_t t = std::time(nullptr) + 8 * 3600 - static_cast<std::time_t>(days_back) * 86400;
  std::tm tm{};
  gmtime_r(&t, &tm);
  return fmt::format("{:04}-{:02}-{:02}", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
}

// A different day per request for {day-n}, for {day-m} within the month of the raw logs, and
// a number of its own per request for {seq} and {n}.
std::atomic<int> g_sequence{0};

// One number per request that no other request of the run gets: the cold keys and moved ranges.
std::atomic<int> g_unique{0};

std::string Expand(std::string target) {
  auto replace = [&](const std::string& from, const std::string& to) {
    for (std::size_t at; (at = target.find(from)) != std::string::npos;) target.replace(at, from.size(), to);
  };
  const std::int64_t hour = static_cast<std::int64_t>(std::time(nullptr)) / 3600 * 3600;
  const int unique = g_unique++;
  // The end walks the last 60 days and the start moves one day further back every 60 requests:
  // every (start, end) pair is new and the width stays within a few days of N.
  const int end_back = unique % 60, widen = unique / 60;
  replace("{cold-end}", Date(end_back));
  for (std::size_t at; (at = target.find("{cold-")) != std::string::npos;) {
    std::size_t end = target.find('}', at);
    target.replace(at, end - at + 1, Date(std::atoi(target.c_str() + at + 6) + end_back + widen));
  }
  for (std::size_t at; (at = target.find("{msu-")) != std::string::npos;) {
    std::size_t end = target.find('}', at);
    target.replace(at, end - at + 1,
                   std::to_string((hour - std::atoll(target.c_str() + at + 5) * 86400 - unique * 60LL) * 1000));
  }
  for (std::size_t at; (at = target.find("{cycle-")) != std::string::npos;) {
    std::size_t end = target.find('}', at);
    target.replace(at, end - at + 1, std::to_string(1 + unique % std::max(1, std::atoi(target.c_str() + at + 7))));
  }
  if (std::size_t at = target.find("{day-n}"); at != std::string::npos) {
    target.replace(at, 7, Date(g_sequence++ % 150));
  }
  if (std::size_t at = target.find("{day-m}"); at != std::string::npos) {
    target.replace(at, 7, Date(1 + g_sequence++ % 29));
  }
  // {seq}: a text no other request of this or an earlier run gets, for a cache key that is always new.
  if (std::size_t at = target.find("{seq}"); at != std::string::npos) {
    static const std::int64_t run = static_cast<std::int64_t>(std::time(nullptr));
    target.replace(at, 5, fmt::format("s{}-{}", run, g_sequence++));
  }
  // {n}: likewise new across runs, since {ms-N} stays the same within the hour and the report
  // cache keeps an earlier run's keys until midnight.
  if (std::size_t at = target.find("{n}"); at != std::string::npos) {
    static const std::int64_t run = static_cast<std::int64_t>(std::time(nullptr));
    target.replace(at, 3, std::to_string(run * 100000 + g_sequence++));
  }
  replace("{today}", Date(0));
  replace("{yesterday}", Date(1));
  // {ms-N}: N days back from the start of this hour, in Unix milliseconds.
  for (std::size_t at; (at = target.find("{ms-")) != std::string::npos;) {
    std::size_t end = target.find('}', at);
    target.replace(at, end - at + 1, std::to_string((hour - std::atoll(target.c_str() + at + 4) * 86400) * 1000));
  }
  for (std::size_t at; (at = target.find("{day-")) != std::string::npos;) {
    std::size_t end = target.find('}', at);
    target.replace(at, end - at + 1, Date(std::atoi(target.c_str() + at + 5)));
  }
  return target;
}

// SQL log entries written so far: one "] [rows:" per statement.
long Statements(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  long n = 0;
  for (std::size_t at = 0; (at = text.find("] [rows:", at)) != std::string::npos; ++at) ++n;
  return n;
}

long MemoryKb(int pid, const char* field) {
  std::ifstream in(fmt::format("/proc/{}/status", pid));
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::string(field).size());
  }
  return -1;
}

double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  std::size_t i = static_cast<std::size_t>(std::ceil(p * static_cast<double>(v.size()))) - 1;
  return v[std::min(i, v.size() - 1)];
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string k = argv[i], v = argv[i + 1];
    if (k == "-port") o.port = std::atoi(v.c_str());
    else if (k == "-pid") o.pid = std::atoi(v.c_str());
    else if (k == "-log") o.log = v;
    else if (k == "-requests") o.requests = std::max(1, std::atoi(v.c_str()));
    else if (k == "-only") o.only = Names(v);
    else if (k == "-skip") o.skip = Names(v);
    else if (k == "-levels") {
      o.levels.clear();
      std::stringstream s(v);
      for (std::string part; std::getline(s, part, ',');) o.levels.push_back(std::atoi(part.c_str()));
    }
  }
  if (o.port == 0) {
    std::fprintf(stderr, "usage: %s -port N -pid PID -log FILE [-requests 20] [-levels 1,4,16]\n", argv[0]);
    return 2;
  }
  curl_global_init(CURL_GLOBAL_DEFAULT);
  std::string body, token;
  {
    Client c;
    long status = c.Call(o, "POST", "/api/user/login", "",
                         R"({"user_name":")" + o.user + R"(","password":")" + o.password + R"("})", body);
    std::size_t at = body.find("\"token\":\"");
    if (status != 200 || at == std::string::npos) {
      std::fprintf(stderr, "login failed (%ld): %s\n", status, body.c_str());
      return 1;
    }
    token = body.substr(at + 9, body.find('"', at + 9) - at - 9);
  }

  std::printf("%-18s %4s %6s %9s %9s %9s %9s %10s %8s\n", "route", "ops", "reqs", "p50 ms", "p95 ms", "p99 ms",
              "max ms", "stmts/req", "rss MB");
  bool slow = false;
  long failed_requests = 0;
  for (const benchdash::Route& route : benchdash::kRoutes) {
    if ((!o.only.empty() && !Listed(o.only, route.name)) || Listed(o.skip, route.name)) continue;
    {
      // One untimed call first: the back end's one-time costs of a code path are not the route's.
      // It primes a warm route's key; a cold route's timed requests each get a key of their own.
      Client c;
      std::string answer;
      c.Call(o, route.method, Expand(route.target), token, "", answer);
    }
    for (int level : o.levels) {
      long before = o.log.empty() ? 0 : Statements(o.log);
      std::vector<std::vector<double>> times(level);
      std::vector<int> failures(level, 0);
      std::vector<std::thread> operators;
      for (int w = 0; w < level; ++w) {
        operators.emplace_back([&, w] {
          Client c;
          std::string answer;
          for (int r = 0; r < o.requests; ++r) {
            const std::string target = Expand(route.target);
            auto start = std::chrono::steady_clock::now();
            long status = c.Call(o, route.method, target, token, "", answer);
            times[w].push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
            bool envelope_failure = answer.rfind("{\"code\":", 0) == 0 && answer.rfind("{\"code\":0", 0) != 0;
            if (status != 200 || envelope_failure) ++failures[w];
          }
        });
      }
      for (auto& t : operators) t.join();
      std::vector<double> all;
      int failed = 0;
      for (int w = 0; w < level; ++w) {
        all.insert(all.end(), times[w].begin(), times[w].end());
        failed += failures[w];
      }
      long after = o.log.empty() ? 0 : Statements(o.log);
      double p95 = Percentile(all, 0.95);
      if (level == 16 && p95 > 1000) slow = true;
      failed_requests += failed;
      std::printf("%-18s %4d %6zu %9.1f %9.1f %9.1f %9.1f %10.1f %8.1f%s\n", route.name, level, all.size(),
                  Percentile(all, 0.5), p95, Percentile(all, 0.99), Percentile(all, 1.0),
                  static_cast<double>(after - before) / static_cast<double>(all.size()),
                  o.pid ? static_cast<double>(MemoryKb(o.pid, "VmRSS:")) / 1024 : 0.0,
                  failed ? fmt::format("  ({} failed)", failed).c_str() : "");
      std::fflush(stdout);
    }
  }
  if (o.pid) std::printf("peak memory of the back end (VmHWM): %.1f MB\n", static_cast<double>(MemoryKb(o.pid, "VmHWM:")) / 1024);
  // Failed requests are quick: their times say nothing of the target.
  if (failed_requests > 0) std::printf("target not judged: %ld requests failed\n", failed_requests);
  else if (std::find(o.levels.begin(), o.levels.end(), 16) == o.levels.end())
    std::printf("target not judged: no run with 16 operators\n");
  else
    std::printf("%s\n", slow ? "target missed: some page above 1 s at p95 with 16 operators"
                             : "target met: every page under 1 s at p95 with 16 operators");
  curl_global_cleanup();
  return failed_requests > 0 ? 1 : 0;
}
