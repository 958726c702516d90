// The dashboard benchmark's Elasticsearch: a few hundred login and currency-change documents per
// index, answered from memory by the test double's query reader, so that the login list and
// rankings and the item ranking time the back end's own work. The documents never change after
// start, so connections are answered side by side without a lock. Prints its address on the
// first line of standard output and serves until it is stopped.
//   bench_dash_es -months 202611,202612 [-docs 400]
#include "tests/support/es_double.hpp"
#include "tests/support/http_double.hpp"

#include <boost/json/object.hpp>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace json = boost::json;
using testsupport::EsIndexDocs;
using testsupport::RecordedRequest;
using testsupport::Reply;

constexpr const char* kInfo = R"({"name":"bench","version":{"number":"7.17.0"},"tagline":"You Know, for Search"})";
constexpr int kLoginEvent = 5;
constexpr int kServers = 5;

using Indexes = std::map<std::string, std::vector<json::object>>;

// Unix seconds of 00:00 on the 1st of month yyyymm at +08:00, and of the 1st of the next month.
std::pair<std::int64_t, std::int64_t> MonthBounds(int yyyymm) {
  auto first = [](int y, int m) {
    std::tm tm{};
    tm.tm_year = y - 1900;
    tm.tm_mon = m - 1;
    tm.tm_mday = 1;
    return static_cast<std::int64_t>(timegm(&tm)) - 8 * 3600;
  };
  int y = yyyymm / 100, m = yyyymm % 100;
  return {first(y, m), m == 12 ? first(y + 1, 1) : first(y, m + 1)};
}

// Per month: login events of the first players of the seed's first game database (a few logins
// each, so rankings have ties to break), and currency changes of the same players over sources
// 1..40.
Indexes Documents(const std::vector<int>& months, int docs) {
  Indexes out;
  std::mt19937_64 rng(17);
  auto pick = [&](std::int64_t lo, std::int64_t hi) { return std::uniform_int_distribution<std::int64_t>(lo, hi)(rng); };
  const std::int64_t now = std::chrono::duration_cast<std::chrono::seconds>(
                               std::chrono::system_clock::now().time_since_epoch()).count();
  for (int month : months) {
    auto [from, to] = MonthBounds(month);
    to = std::min(to, now);
    if (to <= from) continue;
    auto& logins = out["login_logs_" + std::to_string(month)];
    auto& changes = out["changed_logs_" + std::to_string(month)];
    for (int i = 0; i < docs; ++i) {
      const std::int64_t player = 1 + pick(0, docs / 3), at = pick(from, to - 1);
      logins.push_back({{"id", i + 1}, {"user_id", player}, {"server_id", 1 + player % kServers},
                        {"event_id", i % 4 ? kLoginEvent : 1}, {"event_at", at}, {"cost_time", pick(10, 5000)}});
      changes.push_back({{"id", i + 1}, {"user_id", player}, {"server_id", 1 + player % kServers},
                         {"source", pick(1, 40)}, {"times", pick(1, 20)}, {"time", at}, {"diamond", -pick(0, 50)}});
    }
  }
  return out;
}

// "name", "prefix*" and comma-joined lists of them; a name without documents contributes nothing,
// as an index that is missing under ignore_unavailable.
std::vector<EsIndexDocs> Picked(const Indexes& indexes, const std::string& list) {
  std::vector<EsIndexDocs> out;
  std::stringstream s(list);
  for (std::string name; std::getline(s, name, ',');) {
    const bool prefix = !name.empty() && name.back() == '*';
    if (prefix) name.pop_back();
    for (const auto& [index, docs] : indexes) {
      if (prefix ? index.rfind(name, 0) != 0 : index != name) continue;
      bool seen = false;
      for (const EsIndexDocs& p : out) seen = seen || p.index == index;
      if (!seen) out.push_back({index, &docs});
    }
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<int> months;
  int docs = 400;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string key = argv[i], value = argv[i + 1];
    if (key == "-months") {
      std::stringstream s(value);
      for (std::string m; std::getline(s, m, ',');) months.push_back(std::atoi(m.c_str()));
    } else if (key == "-docs") {
      docs = std::max(3, std::atoi(value.c_str()));
    } else {
      std::fprintf(stderr, "usage: %s -months yyyymm,... [-docs 400]\n", argv[0]);
      return 2;
    }
  }
  const Indexes indexes = Documents(months, docs);
  testsupport::HttpDouble server([&](const RecordedRequest& r) -> Reply {
    if (r.method == "GET" && r.path == "/") return Reply{200, "OK", {}, kInfo};
    const bool search = r.path.ends_with("/_search"), count = r.path.ends_with("/_count");
    const std::size_t slash = r.path.find('/', 1);
    if (r.method != "POST" || (!search && !count) || slash == std::string::npos)
      return Reply{404, "Not Found", {}, R"({"error":{"type":"index_not_found_exception"},"status":404})"};
    return testsupport::EsSearch(Picked(indexes, r.path.substr(1, slash - 1)), r.body, count);
  });
  std::printf("%s\n", server.url().c_str());
  std::fflush(stdout);
  for (;;) pause();
}
