// The dashboard benchmark's driver: logs in to a running back end (an account of the seed's for
// each operator), then calls each route of
// routes.hpp in its forms with 1, 4 and 16 operators at once and prints per route, form and
// level the latency percentiles, the statements the back end sent per request (counted in its
// SQL log), the processor time the database server spent on the back end's connections, the
// answers' size, the rows each export wrote, the back end's peak memory and the machine's load
// and other work around the run (bench/common/load.hpp); then whether the route met its aims. Every answer is judged for
// success and data (routes.hpp); the run exits 1 when one failed. Usage:
//   bench_dash_drive -port 8080 -pid <plindor pid> -log <plindor stdout file> -db <database>
//                    [-dbport 33061]
//                    [-scale 1] [-requests 20] [-budget 10] [-levels 1,4,16] [-only name,...] [-skip name,...]
//                    [-show characters of each route's first answer]
// An operator sends `requests` requests per run, or stops after 3 once the run has taken `budget`
// seconds, which bounds the time of the slowest routes.
#include "bench/common/load.hpp"
#include "bench/dash/routes.hpp"
#include "bench/dash/seed_plan.hpp"
#include "bench/dash/sheet_rows.hpp"
#include "bench/dash/sql_log.hpp"

#include <boost/json/parse.hpp>
#include <curl/curl.h>
#include <fmt/format.h>
#include <mysql.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

using benchdash::Answer;
using bench::ConnectionTime;
using bench::Processors;
using benchdash::Route;
using benchdash::SheetRows;
using benchdash::SqlLog;
using benchdash::SqlSpent;

// The aims: a page within 1 s at p95 with one operator, and with 16, each asking its own, within
// 1 s or 1.25 × its floor; an export of about 100 000 rows within 2 s with one operator and 3 s
// at p95 with four, the back end's resident memory staying within 1 GiB while it writes them.
// The floor: 16 requests need the database's processor time of one (measured with one operator)
// 16 times, on as many processors as the back end runs the operators' requests at once.
constexpr double kPageAimMs = 1000, kExportOneAimMs = 2000, kExportFourAimMs = 3000;
constexpr double kFloorMargin = 1.25;
constexpr double kExportPeakAimMb = 1024;
constexpr double kRowsTolerance = 0.10;
constexpr int kExportOps = 4;  // the most operators an export of `rows` runs with
// An answer later than this counts as too slow; the request is given up.
constexpr long kRequestLimitS = 60;
// Operators' own keys: K = 1..kKeys, then again from 1.
constexpr int kKeys = 21;
// The seed's live-log servers and its log players at scale 1 (ids 1..), for {ksrv} and {kuser}.
constexpr int kLiveServers = 21;
constexpr long kLogPlayers = 500000;
// Players of each game database at scale 1, and the first of them with activity and ranked rows.
constexpr long kGamePlayers = 250000, kActivePlayers = 20000;
// The back end's heavy requests running at once, of all clients (its engine's default): each
// operator, on an account of its own, has one request at a time, so that up to this many of the
// operators' requests run at once.
constexpr int kHeavySlots = 24;

struct Options {
  int port = 0;
  int pid = 0;
  int db_port = 33061;  // the database server, whose threads serving the back end are counted
  std::string log, db;
  double scale = 1;
  int requests = 20;  // per operator, per route, form and level
  int budget_s = 10;  // past this, an operator that has sent 3 requests stops
  std::vector<int> levels{1, 4, 16};
  std::string user = "bench", password = "bench-pw";  // the untimed first calls'; the operators' are the seed's
  std::vector<std::string> only, skip;  // route names
  int show = 0;  // characters of each route's first answer to print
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

struct Reply {
  long status = 0;  // 0 when the request failed
  bool timed_out = false;
  std::string type;
  std::string body;
};

struct Client {
  CURL* curl = curl_easy_init();
  ~Client() { curl_easy_cleanup(curl); }
  void Call(const Options& o, const std::string& method, const std::string& target, const std::string& token,
            const std::string& json, Reply& reply) {
    reply.body.clear();
    reply.type.clear();
    reply.status = 0;
    reply.timed_out = false;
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
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply.body);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, kRequestLimitS);
    CURLcode rc = curl_easy_perform(curl);
    curl_slist_free_all(headers);
    reply.timed_out = rc == CURLE_OPERATION_TIMEDOUT;
    if (rc != CURLE_OK) return;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.status);
    char* type = nullptr;
    if (curl_easy_getinfo(curl, CURLINFO_CONTENT_TYPE, &type) == CURLE_OK && type) reply.type = type;
  }
};

bool Empty(const boost::json::value& v) {
  if (v.is_null()) return true;
  if (v.is_array()) return v.get_array().empty();
  if (!v.is_object()) return false;
  const boost::json::value* list = v.get_object().if_contains("list");
  return v.get_object().empty() || (list && Empty(*list));
}

// The route's success: code 0 in the envelope (with data, or the miss's error), a workbook, or an
// empty answer.
bool Succeeded(const Route& route, const Reply& r) {
  if (r.status != 200) return false;
  switch (route.answer) {
    case Answer::kEnvelope:
    case Answer::kFound:
    case Answer::kMiss:
    case Answer::kJson: {
      boost::system::error_code ec;
      boost::json::value v = boost::json::parse(r.body, ec);
      if (ec) return false;
      const boost::json::object* envelope = v.if_object();
      const boost::json::value* code = envelope ? envelope->if_contains("code") : nullptr;
      if (!code) return route.answer == Answer::kJson;
      if (route.answer == Answer::kMiss) {
        const boost::json::value* error = envelope->if_contains("error");
        return code->is_int64() && code->get_int64() == 40001 && error && error->is_string() && route.miss &&
               error->get_string() == route.miss;
      }
      if (!code->is_int64() || code->get_int64() != 0) return false;
      if (route.answer != Answer::kFound) return true;
      const boost::json::value* data = envelope->if_contains("data");
      return data && !Empty(*data);
    }
    case Answer::kSheet:
      return r.type.starts_with("application/vnd.ms-excel") && r.body.starts_with("PK");
    case Answer::kEmpty:
      return r.body.empty();
  }
  return false;
}

bool IsLabel(std::string_view key) {
  for (const char* label : benchdash::kLabels)
    if (key == label) return true;
  return false;
}

// Whether the value holds a number other than 0 outside the labels; a text holding JSON (an
// answer that sends its list as text) is read as that JSON.
bool HoldsFigure(const boost::json::value& v, int depth = 0) {
  if (depth > 32) return false;
  switch (v.kind()) {
    case boost::json::kind::int64: return v.get_int64() != 0;
    case boost::json::kind::uint64: return v.get_uint64() != 0;
    case boost::json::kind::double_: return v.get_double() != 0;
    case boost::json::kind::array:
      for (const boost::json::value& e : v.get_array())
        if (HoldsFigure(e, depth + 1)) return true;
      return false;
    case boost::json::kind::object:
      for (const auto& member : v.get_object())
        if (!IsLabel(member.key()) && HoldsFigure(member.value(), depth + 1)) return true;
      return false;
    case boost::json::kind::string: {
      const boost::json::string& text = v.get_string();
      if (text.empty() || (text.front() != '[' && text.front() != '{')) return false;
      boost::system::error_code ec;
      boost::json::value inner = boost::json::parse(text, ec);
      return !ec && HoldsFigure(inner, depth + 1);
    }
    default: return false;
  }
}

// The number after "<name>=" in the target, 0 without one.
long QueryNumber(std::string_view target, std::string_view name) {
  for (std::size_t at = 0; (at = target.find(name, at)) != std::string_view::npos; at += name.size()) {
    if ((at == 0 || target[at - 1] == '?' || target[at - 1] == '&') && at + name.size() < target.size() &&
        target[at + name.size()] == '=')
      return std::atol(target.data() + at + name.size() + 1);
  }
  return 0;
}

// Whether a successful answer carries data (see routes.hpp); `why` says what it lacked.
bool CarriesData(const Route& route, const std::string& form_target, const std::string& target, const Reply& r,
                 std::string& why) {
  switch (route.answer) {
    case Answer::kMiss:
    case Answer::kEmpty:
      return true;
    default: break;
  }
  const auto named = [&](const auto& names) {
    return std::any_of(std::begin(names), std::end(names), [&](const char* n) { return std::string_view(n) == route.name; });
  };
  if (named(benchdash::kNoDataByDesign)) return true;
  switch (route.answer) {
    case Answer::kSheet: {
      auto rows = SheetRows(r.body);
      if (rows && *rows > 0) return true;
      why = rows ? "a sheet without rows" : "a sheet whose rows cannot be read";
      return false;
    }
    default: break;
  }
  boost::system::error_code ec;
  boost::json::value v = boost::json::parse(r.body, ec);
  if (ec) {
    why = "no JSON";
    return false;
  }
  const boost::json::object* envelope = v.if_object();
  const boost::json::value* data = envelope && envelope->contains("code") ? envelope->if_contains("data") : &v;
  if (named(benchdash::kLabelLists)) {
    boost::json::value list = data ? *data : nullptr;
    if (list.is_string()) list = boost::json::parse(list.get_string(), ec);
    if (!ec && list.is_array() && !list.get_array().empty()) return true;
    why = "no entries";
    return false;
  }
  if (!data || !HoldsFigure(*data)) {
    why = "no figure other than 0";
    return false;
  }
  // A page a key chose lies within the seeded pages: it is a whole one.
  if (form_target.find("{kpage") != std::string::npos) {
    const long size = QueryNumber(target, "pageSize");
    const boost::json::object* o = data->if_object();
    const boost::json::value* list = o ? o->if_contains("list") : nullptr;
    const std::size_t held = list && list->is_array() ? list->get_array().size() : 0;
    if (size > 0 && held != static_cast<std::size_t>(size)) {
      why = fmt::format("page {} holds {} rows, not {}", QueryNumber(target, "page"), held, size);
      return false;
    }
  }
  return true;
}

std::string Date(int days_back) {
  std::time_t t = std::time(nullptr) + 8 * 3600 - static_cast<std::time_t>(days_back) * 86400;
  std::tm tm{};
  gmtime_r(&t, &tm);
  return fmt::format("{:04}-{:02}-{:02}", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
}

// "yyyymm" of this month (back 0) or an earlier one, at +08:00.
std::string Month(int back) {
  std::time_t t = std::time(nullptr) + 8 * 3600;
  std::tm tm{};
  gmtime_r(&t, &tm);
  int m = (tm.tm_year + 1900) * 12 + tm.tm_mon - back;
  return fmt::format("{:04}{:02}", m / 12, m % 12 + 1);
}

// A different number per request for {day-n}, {day-m}, {seq} and {n}.
std::atomic<int> g_sequence{0};

// One number per request that no other request of the route's runs gets: the cold keys and moved
// ranges. Counted from 0 for each route, so that a moved range stays within hours of its start.
std::atomic<int> g_unique{0};

// Replaces every "{<prefix>N}" by what `value` makes of N.
template <class Value>
void ReplaceNumbered(std::string& target, std::string_view prefix, Value&& value) {
  for (std::size_t at; (at = target.find(prefix)) != std::string::npos;) {
    std::size_t end = target.find('}', at);
    target.replace(at, end - at + 1, value(std::atoll(target.c_str() + at + prefix.size())));
  }
}

// The width in days that the route's `sized` statement measured, for "{…-Nw}".
double g_width_days = 0;

// Days back of "N" or "Nw": N, or N plus the measured width.
double DaysBack(const char* text) {
  char* rest = nullptr;
  const double days = std::strtod(text, &rest);
  return *rest == 'w' ? days + g_width_days : days;
}

// Replaces every "{<prefix>N}" or "{<prefix>Nw}" by what `value` makes of its days back.
template <class Value>
void ReplaceDays(std::string& target, std::string_view prefix, Value&& value) {
  for (std::size_t at; (at = target.find(prefix)) != std::string::npos;) {
    std::size_t end = target.find('}', at);
    target.replace(at, end - at + 1, value(DaysBack(target.c_str() + at + prefix.size())));
  }
}

void Replace(std::string& target, std::string_view from, const std::string& to) {
  for (std::size_t at; (at = target.find(from)) != std::string::npos;) target.replace(at, from.size(), to);
}

// The whole pages of 10 rows that every daily report holds at the run's scale, at most 16.
int Pages(const Options& o) {
  return static_cast<int>(std::clamp<std::int64_t>(benchdash::ReportDays(o.scale) / 10, 1, 16));
}

// The target of one request of the operator whose key is `k` (0: the "same" form).
std::string Expand(const Options& o, std::string target, int k) {
  const std::int64_t hour = static_cast<std::int64_t>(std::time(nullptr)) / 3600 * 3600;
  const long players = std::max(1L, std::lround(kLogPlayers * o.scale));
  Replace(target, "{k1}", std::to_string(k + 1));
  const int pages = Pages(o);
  Replace(target, "{kpage}", std::to_string(1 + k % pages));
  Replace(target, "{kpsrv}", std::to_string(1 + k / pages % 5));
  Replace(target, "{kpage16}", std::to_string(1 + k % 16));
  Replace(target, "{ksrv}", std::to_string(1 + k % kLiveServers));
  Replace(target, "{ksrv5}", std::to_string(1 + k % 5));
  Replace(target, "{kchan}", fmt::format("c{:03}", 1 + k % 100));
  const long game = std::max(2L, std::lround(kGamePlayers * o.scale));
  const long active = std::clamp(std::lround(kActivePlayers * o.scale), 1L, game - 1);
  Replace(target, "{kplayer}", std::to_string(1 + 7 * k % active));
  Replace(target, "{kidle}", std::to_string(active + 1 + 7 * k % (game - active)));
  Replace(target, "{kmiss}", fmt::format("fight/{}/none{}.json", Month(0), k));
  Replace(target, "{kpayer}", std::to_string(10000001 + 7 * k));
  Replace(target, "{kuser}", std::to_string(1 + (4241 + 97L * k) % players));
  Replace(target, "{kmark-0}", fmt::format("fight/{}/m{}.json", Month(0), 2 * k));
  Replace(target, "{kmark-1}", fmt::format("fight/{}/m{}.json", Month(1), 2 * k + 1));
  ReplaceNumbered(target, "{kday-", [&](std::int64_t n) { return Date(static_cast<int>(n) + k); });
  const auto ms = [](double seconds) { return std::to_string(std::llround(seconds) * 1000); };
  ReplaceDays(target, "{kms-", [&](double n) { return ms(static_cast<double>(hour) - (n + k) * 86400); });
  ReplaceDays(target, "{kmsh-", [&](double n) { return ms(static_cast<double>(hour) - n * 86400 - k * 3600); });

  const int unique = g_unique++;
  // The end walks the last 60 days and the start moves one day further back every 60 requests:
  // every (start, end) pair is new and the width stays within a few days of N.
  const int end_back = unique % 60, widen = unique / 60;
  Replace(target, "{cold-end}", Date(end_back));
  ReplaceNumbered(target, "{cold-", [&](std::int64_t n) { return Date(static_cast<int>(n) + end_back + widen); });
  ReplaceDays(target, "{msu-",
              [&](double n) { return ms(static_cast<double>(hour) - n * 86400 - unique * 60.0); });
  ReplaceNumbered(target, "{cycle-",
                  [&](std::int64_t n) { return std::to_string(1 + unique % std::max<std::int64_t>(1, n)); });
  // A report day the seed wrote: from yesterday back, today's rows come only after midnight.
  const int report_days = static_cast<int>(std::min<std::int64_t>(150, benchdash::ReportDays(o.scale)));
  if (std::size_t at = target.find("{day-n}"); at != std::string::npos)
    target.replace(at, 7, Date(1 + g_sequence++ % report_days));
  if (std::size_t at = target.find("{day-m}"); at != std::string::npos) target.replace(at, 7, Date(1 + g_sequence++ % 29));
  // {seq} and {n}: new across runs too, since the report cache keeps an earlier run's keys until
  // midnight.
  static const std::int64_t run = static_cast<std::int64_t>(std::time(nullptr));
  if (std::size_t at = target.find("{seq}"); at != std::string::npos)
    target.replace(at, 5, fmt::format("s{}-{}", run, g_sequence++));
  if (std::size_t at = target.find("{n}"); at != std::string::npos)
    target.replace(at, 3, std::to_string(run * 100000 + g_sequence++));
  Replace(target, "{today}", Date(0));
  Replace(target, "{yesterday}", Date(1));
  ReplaceDays(target, "{ms-", [&](double n) { return ms(static_cast<double>(hour) - n * 86400); });
  ReplaceNumbered(target, "{day-", [&](std::int64_t n) { return Date(static_cast<int>(n)); });
  return target;
}

bool PerRequest(std::string_view target) {
  for (std::string_view p : {"{day-n}", "{day-m}", "{seq}", "{n}", "{cold-", "{msu-", "{cycle-"})
    if (target.find(p) != std::string_view::npos) return true;
  return false;
}

double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  std::size_t i = static_cast<std::size_t>(std::ceil(p * static_cast<double>(v.size()))) - 1;
  return v[std::min(i, v.size() - 1)];
}

// A connection to the back-end database of its own, in the zone of the seed's wall times: the
// cold routes' evictions and the sized exports' measures.
class Backend {
 public:
  explicit Backend(const Options& o) : o_(o) {}
  ~Backend() {
    if (m_) mysql_close(m_);
  }
  bool Evict(const std::string& key) {
    if (!Connected()) return false;
    std::string quoted(key.size() * 2 + 1, '\0');
    quoted.resize(mysql_real_escape_string(m_, quoted.data(), key.data(), key.size()));
    std::string sql = "DELETE FROM cache WHERE `key` = '" + quoted + "'";
    // The back end writes other keys of the table meanwhile: a deadlock or lock wait over the gap
    // a missing key locks is tried again.
    for (int attempt = 0;; ++attempt) {
      if (mysql_real_query(m_, sql.data(), sql.size()) == 0) return true;
      const unsigned code = mysql_errno(m_);
      if ((code != 1213 && code != 1205) || attempt == 4) break;
    }
    std::fprintf(stderr, "evict %s: %s\n", key.c_str(), mysql_error(m_));
    return false;
  }
  bool Exec(const std::string& sql) {
    if (!Connected()) return false;
    if (mysql_real_query(m_, sql.data(), sql.size()) == 0) return true;
    std::fprintf(stderr, "%s: %s\n", sql.c_str(), mysql_error(m_));
    return false;
  }
  // The first column of the statement's first row as a number; nothing without one.
  std::optional<double> Number(const std::string& sql) {
    auto rows = Rows(sql);
    if (!rows || rows->empty() || rows->front().empty() || !rows->front()[0]) return std::nullopt;
    return std::atof(rows->front()[0]->c_str());
  }
  // Every row of the statement, a column nothing for NULL; nothing when the statement failed.
  std::optional<std::vector<std::vector<std::optional<std::string>>>> Rows(const std::string& sql) {
    if (!Connected()) return std::nullopt;
    if (mysql_real_query(m_, sql.data(), sql.size()) != 0) {
      std::fprintf(stderr, "%s: %s\n", sql.c_str(), mysql_error(m_));
      return std::nullopt;
    }
    MYSQL_RES* res = mysql_store_result(m_);
    std::vector<std::vector<std::optional<std::string>>> out;
    const unsigned columns = res ? mysql_num_fields(res) : 0;
    while (MYSQL_ROW row = res ? mysql_fetch_row(res) : nullptr) {
      auto& cells = out.emplace_back();
      for (unsigned c = 0; c < columns; ++c) cells.push_back(row[c] ? std::optional<std::string>(row[c]) : std::nullopt);
    }
    if (res) mysql_free_result(res);
    return out;
  }

 private:
  bool Connected() {
    if (m_) return true;
    m_ = mysql_init(nullptr);
    mysql_options(m_, MYSQL_INIT_COMMAND, "SET time_zone = '+08:00'");
    if (mysql_real_connect(m_, "127.0.0.1", "plindor", "plindor", o_.db.c_str(), static_cast<unsigned>(o_.db_port), nullptr, 0)) return true;
    std::fprintf(stderr, "connect %s: %s\n", o_.db.c_str(), mysql_error(m_));
    mysql_close(m_);
    m_ = nullptr;
    return false;
  }

  const Options& o_;
  MYSQL* m_ = nullptr;
};

struct Level {
  int ops = 0;
  std::vector<double> times;
  long failed = 0;   // answers that were no success, or carried no data
  long no_data = 0;  // of those, the successes without data
  long late = 0;     // given up after kRequestLimitS
  long statements = 0;
  double sql_ms = 0;  // the statements' time as the back end waited for them
  double db_cpu_ms = -1;  // the back end's connections' processor time in the server over the run
  int connections_opened = 0;  // connections opened during the run, whose time is left out
  bench::Stretch machine;  // the busy rule over the run (bench/common/load.py)
  bool Busy() const { return machine.busy; }
  double bytes = 0;  // of the successful answers
  double AnswerKb() const {
    const long ok = static_cast<long>(times.size()) - failed - late;
    return ok > 0 ? bytes / static_cast<double>(ok) / 1024 : 0;
  }
  long rows_min = -1, rows_max = -1, sheets_unread = 0;
  double peak_mb = 0;
  double p95() const { return Percentile(times, 0.95); }
};

struct Form {
  std::string label;  // "same", "own" or "each"
  std::string target;
  bool own_keys = false;
  std::vector<Level> levels;
};

// One run of `ops` operators, operator w on the account of tokens[w].
Level RunLevel(const Options& o, const Route& route, const Form& form, int ops, int key_base,
               const std::vector<std::string>& tokens, SqlLog& sql, ConnectionTime& db_time) {
  Level out;
  out.ops = ops;
  sql.Since();
  if (o.pid) bench::ResetPeak(o.pid);
  const bench::RunClock clock;
  const std::optional<ConnectionTime::Snapshot> db_start = db_time.Take();
  std::vector<std::vector<double>> times(ops);
  std::vector<long> failed(ops, 0), no_data(ops, 0), late(ops, 0), rows_min(ops, -1), rows_max(ops, -1), unread(ops, 0);
  std::vector<double> bytes(ops, 0);
  std::atomic<bool> told{false};
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(o.budget_s);
  std::vector<std::thread> operators;
  for (int w = 0; w < ops; ++w) {
    operators.emplace_back([&, w] {
      const int k = form.own_keys ? 1 + (key_base + w) % kKeys : 0;
      Client c;
      Backend evictor(o);
      Reply reply;
      for (int r = 0; r < o.requests; ++r) {
        // Past the budget an operator stops after 3 requests, or at once when its requests
        // themselves take longer than the budget.
        if (r > 0 && std::chrono::steady_clock::now() > deadline &&
            (r >= 3 || times[w].back() > o.budget_s * 1000.0))
          break;
        const std::string target = Expand(o, form.target, k);
        if (route.evict && !evictor.Evict(Expand(o, route.evict, k))) ++failed[w];
        auto start = std::chrono::steady_clock::now();
        c.Call(o, route.method, target, tokens[w], "", reply);
        times[w].push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        if (reply.timed_out) {
          ++late[w];
          continue;
        }
        if (!Succeeded(route, reply)) {
          ++failed[w];
          if (!told.exchange(true))
            std::fprintf(stderr, "%s %s: %ld %.300s\n", route.name, target.c_str(), reply.status, reply.body.c_str());
          continue;
        }
        if (std::string why; !CarriesData(route, form.target, target, reply, why)) {
          ++failed[w];
          ++no_data[w];
          if (!told.exchange(true))
            std::fprintf(stderr, "%s %s: no data (%s): %.300s\n", route.name, target.c_str(), why.c_str(),
                         reply.body.c_str());
          continue;
        }
        bytes[w] += static_cast<double>(reply.body.size());
        if (route.answer != Answer::kSheet) continue;
        if (auto n = SheetRows(reply.body)) {
          rows_min[w] = rows_min[w] < 0 ? *n : std::min(rows_min[w], *n);
          rows_max[w] = std::max(rows_max[w], *n);
        } else {
          ++unread[w];
        }
      }
    });
  }
  for (auto& t : operators) t.join();
  out.machine = clock.Judge();
  if (const auto db_end = db_start ? db_time.Take() : std::nullopt; db_end && !db_end->empty())
    out.db_cpu_ms = ConnectionTime::Between(*db_start, *db_end, out.connections_opened);
  for (int w = 0; w < ops; ++w) {
    out.times.insert(out.times.end(), times[w].begin(), times[w].end());
    out.failed += failed[w];
    out.no_data += no_data[w];
    out.late += late[w];
    out.bytes += bytes[w];
    out.sheets_unread += unread[w];
    if (rows_min[w] >= 0) out.rows_min = out.rows_min < 0 ? rows_min[w] : std::min(out.rows_min, rows_min[w]);
    out.rows_max = std::max(out.rows_max, rows_max[w]);
  }
  const SqlSpent spent = sql.Since();
  out.statements = spent.statements;
  out.sql_ms = spent.ms;
  if (o.pid) out.peak_mb = bench::PeakMb(o.pid);
  return out;
}

double DbCpuPerRequest(const Level& l) {
  if (l.db_cpu_ms < 0 || l.times.empty()) return -1;
  return l.db_cpu_ms / static_cast<double>(l.times.size());
}

// The requests of `ops` operators the back end runs at once: one each, up to its heavy slots.
int AtOnce(int ops) { return std::min(ops, kHeavySlots); }

// The floor of `ops` operators from the database time per request of `one` (one operator), or -1:
// their requests' time on the processors they run on at once.
double FloorMs(const Level* one, int ops) {
  const double per = one ? DbCpuPerRequest(*one) : -1;
  return per < 0 ? -1 : per * ops / std::min(static_cast<double>(AtOnce(ops)), Processors());
}

void PrintLevel(const Route& route, const Form& form, const Level& l, double floor_ms) {
  const double n = static_cast<double>(std::max<std::size_t>(1, l.times.size()));
  std::string notes;
  if (route.answer == Answer::kSheet) {
    notes += l.rows_min < 0 ? "  rows ?" : l.rows_min == l.rows_max ? fmt::format("  rows {}", l.rows_min)
                                                                     : fmt::format("  rows {}-{}", l.rows_min, l.rows_max);
    if (l.sheets_unread) notes += fmt::format(" ({} unread)", l.sheets_unread);
  }
  if (l.failed > l.no_data) notes += fmt::format("  ({} failed)", l.failed - l.no_data);
  if (l.no_data) notes += fmt::format("  ({} without data)", l.no_data);
  if (l.late) notes += fmt::format("  ({} over {} s)", l.late, kRequestLimitS);
  if (l.connections_opened)
    notes += fmt::format("  ({} database connections opened during the run, left out of db cpu)", l.connections_opened);
  const std::string db_cpu = l.db_cpu_ms < 0 ? "-" : fmt::format("{:.1f}", l.db_cpu_ms / n);
  const std::string floor = floor_ms < 0 ? "-" : fmt::format("{:.1f}", floor_ms);
  std::printf("%-18s %-4s %4d %5zu %8.1f %8.1f %8s %8.1f %8.1f %9.1f %10.1f %10s %9.1f %8.1f%s\n", route.name,
              form.label.c_str(), l.ops, l.times.size(), Percentile(l.times, 0.5), l.p95(), floor.c_str(),
              Percentile(l.times, 0.99), Percentile(l.times, 1.0), static_cast<double>(l.statements) / n, l.sql_ms / n,
              db_cpu.c_str(), l.AnswerKb(), l.peak_mb, notes.c_str());
  std::printf("%-18s    %s\n", "", l.machine.line.c_str());
  std::fflush(stdout);
}

const Level* AtOps(const Form& f, int ops) {
  for (const Level& l : f.levels)
    if (l.ops == ops) return &l;
  return nullptr;
}

enum class Verdict { kMet, kMissed, kNotJudged };

// Not judged when other work took the machine during a run the verdict reads.
bool MachineBusy(std::initializer_list<const Level*> read, std::string& why) {
  for (const Level* l : read)
    if (l->Busy()) {
      why = fmt::format("machine busy (the run at {} operators: {})", l->ops, l->machine.line);
      return true;
    }
  return false;
}

// The route's aims, judged on its "own" form (its only form when it has one), when every answer
// (the untimed first one included) succeeded with data and the machine had no other work that
// counts during the runs it reads. `no_floor` says why the floors can't be measured (empty when
// they can).
Verdict Judge(const Route& route, const std::vector<Form>& forms, bool first_failed, const std::string& no_floor,
              std::string& why) {
  long answers = 0, failed = 0, no_data = 0, late = 0, unread = 0;
  for (const Form& f : forms)
    for (const Level& l : f.levels) {
      answers += static_cast<long>(l.times.size());
      failed += l.failed;
      no_data += l.no_data;
      late += l.late;
      unread += l.sheets_unread;
    }
  if (answers > 0 && no_data == answers) {
    why = "no data";
    return Verdict::kNotJudged;
  }
  if (failed || first_failed) {
    why = fmt::format("{} answers failed", failed);
    if (no_data) why += fmt::format(" ({} of them without data)", no_data);
    if (first_failed) why += failed ? ", and the first call" : ": the first call";
    return Verdict::kNotJudged;
  }
  if (late) {
    why = fmt::format("{} requests unanswered after {} s", late, kRequestLimitS);
    return Verdict::kMissed;
  }
  const Form& aim = forms.back();
  std::vector<std::string> missed;
  if (route.rows > 0) {
    const Level* one = AtOps(aim, 1);
    const Level* four = AtOps(aim, 4);
    if (!one || !four) {
      why = "no run at 1 and 4 operators";
      return Verdict::kNotJudged;
    }
    if (MachineBusy({one, four}, why)) return Verdict::kNotJudged;
    if (one->p95() > kExportOneAimMs) missed.push_back(fmt::format("{:.0f} ms at 1 operator > {:.0f}", one->p95(), kExportOneAimMs));
    if (four->p95() > kExportFourAimMs) missed.push_back(fmt::format("p95 {:.0f} ms at 4 > {:.0f}", four->p95(), kExportFourAimMs));
    const double want = static_cast<double>(route.rows);
    long low = -1, high = -1;
    double peak = 0;
    for (const Form& f : forms)
      for (const Level& l : f.levels) {
        if (l.rows_min >= 0) low = low < 0 ? l.rows_min : std::min(low, l.rows_min);
        high = std::max(high, l.rows_max);
        peak = std::max(peak, l.peak_mb);
      }
    if (unread) missed.push_back(fmt::format("{} workbooks unreadable", unread));
    if (low < 0 || std::fabs(static_cast<double>(low) - want) > want * kRowsTolerance ||
        std::fabs(static_cast<double>(high) - want) > want * kRowsTolerance)
      missed.push_back(fmt::format("wrote {}-{} rows, not {:.0f} within {:.0f} %", low, high, want, kRowsTolerance * 100));
    if (peak > kExportPeakAimMb) missed.push_back(fmt::format("peak memory {:.0f} MB > {:.0f}", peak, kExportPeakAimMb));
    why = fmt::format("{} at 1 operator {:.0f} ms, p95 at 4 {:.0f} ms; {}-{} rows; peak {:.0f} MB", aim.label,
                      one->p95(), four->p95(), low, high, peak);
  } else if (route.alone) {
    const Level* one = AtOps(aim, 1);
    if (!one) {
      why = "no run with 1 operator";
      return Verdict::kNotJudged;
    }
    if (MachineBusy({one}, why)) return Verdict::kNotJudged;
    if (one->p95() > kPageAimMs) missed.push_back(fmt::format("p95 {:.0f} ms at 1 operator > {:.0f}", one->p95(), kPageAimMs));
    why = fmt::format("{} p95 at 1 operator {:.0f} ms (run alone)", aim.label, one->p95());
  } else {
    const Level* one = AtOps(aim, 1);
    const Level* sixteen = AtOps(aim, 16);
    if (!one || !sixteen) {
      why = "no run with 1 and 16 operators";
      return Verdict::kNotJudged;
    }
    if (MachineBusy({one, sixteen}, why)) return Verdict::kNotJudged;
    if (one->p95() > kPageAimMs) missed.push_back(fmt::format("p95 {:.0f} ms at 1 operator > {:.0f}", one->p95(), kPageAimMs));
    // Over 1 s is a miss only when it is over the margin above the floor too; without a floor
    // it can't be told, and the route is not judged (unless it missed already).
    const double floor = FloorMs(one, 16);
    const std::string floor_text = floor < 0 ? std::string("no floor") : fmt::format("floor {:.0f} ms", floor);
    if (sixteen->p95() > kPageAimMs && floor < 0 && missed.empty()) {
      why = fmt::format("p95 {:.0f} ms at 16 > {:.0f}, and no floor to weigh it against: {}", sixteen->p95(),
                        kPageAimMs, no_floor.empty() ? "the back end's connections were not found" : no_floor);
      return Verdict::kNotJudged;
    }
    if (sixteen->p95() > kPageAimMs && floor >= 0 && sixteen->p95() > kFloorMargin * floor)
      missed.push_back(fmt::format("p95 {:.0f} ms at 16 > {:.0f} and > {:.2f} × {}", sixteen->p95(), kPageAimMs,
                                   kFloorMargin, floor_text));
    why = fmt::format("{} p95 at 1 operator {:.0f} ms, at 16 operators {:.0f} ms ({})", aim.label, one->p95(),
                      sixteen->p95(), floor_text);
  }
  if (missed.empty()) return Verdict::kMet;
  why.clear();
  for (const std::string& m : missed) why += (why.empty() ? "" : "; ") + m;
  return Verdict::kMissed;
}

// The administrator's token, or nothing (and why, on standard error).
std::optional<std::string> Login(const Options& o, const std::string& user, const std::string& password) {
  Client c;
  Reply reply;
  c.Call(o, "POST", "/api/user/login", "", R"({"user_name":")" + user + R"(","password":")" + password + R"("})",
         reply);
  std::size_t at = reply.body.find("\"token\":\"");
  if (reply.status != 200 || at == std::string::npos) {
    std::fprintf(stderr, "login of %s failed (%ld): %s\n", user.c_str(), reply.status, reply.body.c_str());
    return std::nullopt;
  }
  return reply.body.substr(at + 9, reply.body.find('"', at + 9) - at - 9);
}

std::vector<Form> FormsOf(const Route& route) {
  const std::string target = route.target, own = route.own ? route.own : route.target;
  if (own.find("{k") != std::string::npos) return {{"same", target, false, {}}, {"own", own, true, {}}};
  return {{PerRequest(target) ? "each" : "same", target, false, {}}};
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string k = argv[i], v = argv[i + 1];
    if (k == "-port") o.port = std::atoi(v.c_str());
    else if (k == "-pid") o.pid = std::atoi(v.c_str());
    else if (k == "-dbport") o.db_port = std::atoi(v.c_str());
    else if (k == "-log") o.log = v;
    else if (k == "-db") o.db = v;
    else if (k == "-scale") o.scale = std::atof(v.c_str()) > 0 ? std::atof(v.c_str()) : 1;
    else if (k == "-requests") o.requests = std::max(1, std::atoi(v.c_str()));
    else if (k == "-budget") o.budget_s = std::max(1, std::atoi(v.c_str()));
    else if (k == "-only") o.only = Names(v);
    else if (k == "-skip") o.skip = Names(v);
    else if (k == "-show") o.show = std::max(0, std::atoi(v.c_str()));
    else if (k == "-levels") {
      o.levels.clear();
      std::stringstream s(v);
      for (std::string part; std::getline(s, part, ',');)
        if (std::atoi(part.c_str()) > 0) o.levels.push_back(std::atoi(part.c_str()));
    }
  }
  if (o.port == 0 || o.db.empty()) {
    std::fprintf(stderr, "usage: %s -port N -pid PID -log FILE -db NAME [-scale 1] [-requests 20] [-levels 1,4,16]\n",
                 argv[0]);
    return 2;
  }
  curl_global_init(CURL_GLOBAL_DEFAULT);
  const int most = o.levels.empty() ? 1 : *std::max_element(o.levels.begin(), o.levels.end());
  if (most > benchdash::kOperatorAccounts) {
    std::fprintf(stderr, "%d operators, and the seed holds %d operator accounts\n", most, benchdash::kOperatorAccounts);
    return 2;
  }
  const std::optional<std::string> token = Login(o, o.user, o.password);
  if (!token) return 1;
  // Operator w logs in as the seed's operator w + 1: the back end's limits of one client apply to
  // each operator apart, as to administrators each at their own desk.
  std::vector<std::string> tokens;
  for (int w = 0; w < most; ++w) {
    auto t = Login(o, benchdash::OperatorName(w + 1), benchdash::kOperatorPassword);
    if (!t) {
      std::fprintf(stderr, "(a seed of before the operators' accounts: run without SKIP_SEED)\n");
      return 1;
    }
    tokens.push_back(*t);
  }

  std::printf("Aims: a page (any route but the large exports) p95 <= %.0f ms with 1 and 16 operators on its own\n"
              "form, or at 16 within the floor's margin (below);\n"
              "a large export (run with up to %d operators, its range chosen to hold its rows) writes %.0f rows\n"
              "within %.0f %%, within %.0f ms at 1 operator and %.0f ms at p95 with 4, the back end's peak memory\n"
              "staying within %.0f MB.\n"
              "A route's aims are judged only when every answer of its runs (the untimed first call too)\n"
              "succeeded and carried data: a failed one makes it \"not judged\" (\"no data\" when none carried\n"
              "any), and \"aims met\" is printed only for a full run where every route met them. Nor is one\n"
              "judged when, in any second of the 5 s before a run its verdict reads or of it, other work than\n"
              "the run's took over %.2f processors (a quarter) or over half of those the run left free:\n"
              "\"not judged: machine busy\" (bench/common/load.py:\n"
              "the run's own processes, its database server when it started one, and on a shared one the\n"
              "threads serving their connections are the run's; steal is printed apart).\n"
              "Each operator is an administrator of its own, logged in once.\n",
              kPageAimMs, kExportOps, 100000.0, kRowsTolerance * 100, kExportOneAimMs, kExportFourAimMs,
              kExportPeakAimMb, Processors() / 4);
  std::printf("Forms: same = every operator the same request (run with the most operators only); own = each\n"
              "operator its own day, server, player or key (the form the aims are judged on); each = every\n"
              "request a key of its own. sql ms/req: the time the back end waited for its statements, summed\n"
              "over a request's statements (those run side by side each count); db cpu/req: the processor time\n"
              "in ms per request the database server's threads of the back end's own connections took over\n"
              "the run (no other client's; a connection opened during the run is left out and named).\n"
              "floor ms: at several operators, that time per request of the form's run with one operator\n"
              "× the operators ÷ the requests they run at once (one each, at most the back end's %d heavy\n"
              "slots, and at most the %.0f processors); a page misses at 16 operators only when its p95 is\n"
              "over %.0f ms and over %.2f × its floor, and is not judged over 1 s without a floor. A route\n"
              "marked alone (it takes no field, so operators at once share one answer) runs with one\n"
              "operator and is judged there.\n"
              "peak MB: the back end's peak resident memory during that run.\n",
              kHeavySlots, Processors(), kPageAimMs, kFloorMargin);
  std::printf("%-18s %-4s %4s %5s %8s %8s %8s %8s %8s %9s %10s %10s %9s %8s\n", "route", "form", "ops", "reqs",
              "p50 ms", "p95 ms", "floor ms", "p99 ms", "max ms", "stmts/req", "sql ms/req", "db cpu/req", "KB/answer",
              "peak MB");
  // The report cache table of an earlier run against the same seed would answer the cold keys;
  // the back end's own caches are its process's, which each run starts anew.
  if (!Backend(o).Exec("DELETE FROM cache")) return 1;
  std::printf("report cache emptied\n");
  SqlLog sql(o.log);
  ConnectionTime db_time(o.pid, o.db_port);
  if (!db_time.Unavailable().empty())
    std::printf("db cpu and floors: not judged: %s (a page over %.0f ms at 16 operators is not judged)\n",
                db_time.Unavailable().c_str(), kPageAimMs);
  long failed_answers = 0;
  int met = 0, missed = 0, unjudged = 0;
  double peak = 0;
  std::vector<std::string> missed_lines, unjudged_lines;
  for (const Route& route : benchdash::kRoutes) {
    if ((!o.only.empty() && !Listed(o.only, route.name)) || Listed(o.skip, route.name)) continue;
    std::vector<Form> forms = FormsOf(route);
    g_width_days = 0;
    if (route.sized) {
      std::string sql = Expand(o, route.sized, 0);
      Replace(sql, "{skip}", std::to_string(route.rows - 1));
      if (auto width = Backend(o).Number(sql)) {
        g_width_days = *width / 86400;
        std::printf("%-18s    range: %.2f days hold %ld rows\n", route.name, g_width_days, route.rows);
      } else {
        std::printf("%-18s    range: fewer than %ld rows in the seed\n", route.name, route.rows);
      }
    }
    g_unique = 0;
    bool first_failed = false;
    {
      // One untimed call first: the back end's one-time costs of a code path are not the route's.
      // It primes the "same" form's key; other keys are the operators' own. Judged like the rest.
      Client c;
      Reply reply;
      const std::string target = Expand(o, route.target, 0);
      c.Call(o, route.method, target, *token, "", reply);
      if (o.show) std::printf("%-18s %ld %.*s\n", route.name, reply.status, o.show, reply.body.c_str());
      std::string why = "no success";
      if (!Succeeded(route, reply) || !CarriesData(route, route.target, target, reply, why)) {
        first_failed = true;
        std::printf("%-18s    first call failed (%s): %s -> %ld %.200s\n", route.name, why.c_str(), target.c_str(),
                    reply.status, reply.body.c_str());
      }
    }
    // An export is judged at 1 and 4 operators: more would only load the shared database server.
    std::vector<int> levels;
    for (int ops : o.levels)
      if ((route.rows == 0 || ops <= kExportOps) && (!route.alone || ops == 1)) levels.push_back(ops);
    for (Form& form : forms) {
      int key_base = 0;
      for (int ops : levels) {
        // Beside an "own" form, the "same" one runs only with the most operators, where the
        // shared reads show.
        if (!form.own_keys && forms.size() > 1 && ops != levels.back()) continue;
        form.levels.push_back(RunLevel(o, route, form, ops, key_base, tokens, sql, db_time));
        key_base += ops;
        // The floor of a level of several operators, from this form's run with one.
        const double floor = ops > 1 ? FloorMs(AtOps(form, 1), ops) : -1;
        PrintLevel(route, form, form.levels.back(), floor);
        failed_answers += form.levels.back().failed;
        peak = std::max(peak, form.levels.back().peak_mb);
      }
    }
    // Answers much smaller than the "same" form's suggest keys the seed does not cover.
    if (forms.size() > 1 && !forms[0].levels.empty() && !forms[1].levels.empty()) {
      const double same = forms[0].levels.back().AnswerKb(), own = forms[1].levels.back().AnswerKb();
      if (own > 0 && own < same / 4)
        std::printf("%-18s    note: own answers %.1f KB against %.1f KB the same form's: keys without data?\n",
                    route.name, own, same);
    }
    std::string why;
    Verdict v = Judge(route, forms, first_failed, db_time.Unavailable(), why);
    failed_answers += first_failed;
    const char* word = v == Verdict::kMet ? "met" : v == Verdict::kMissed ? "missed" : "not judged";
    std::printf("%-18s => %s: %s\n", route.name, word, why.c_str());
    (v == Verdict::kMet ? met : v == Verdict::kMissed ? missed : unjudged)++;
    if (v == Verdict::kMissed) missed_lines.push_back(fmt::format("{}: {}", route.name, why));
    if (v == Verdict::kNotJudged) unjudged_lines.push_back(fmt::format("{}: {}", route.name, why));
  }
  if (o.pid) std::printf("peak memory of the back end over the runs: %.1f MB\n", peak);
  std::printf("routes: %d met, %d missed, %d not judged\n", met, missed, unjudged);
  for (const std::string& l : missed_lines) std::printf("  missed      %s\n", l.c_str());
  for (const std::string& l : unjudged_lines) std::printf("  not judged  %s\n", l.c_str());
  const bool subset = !o.only.empty() || !o.skip.empty();
  if (missed == 0 && unjudged == 0 && !subset)
    std::printf("aims met: every route within its aim, every answer a success with data\n");
  else if (missed == 0 && unjudged == 0)
    std::printf("every route run met its aims; not a full run (ONLY / SKIP), so no verdict on the aims\n");
  else
    std::printf("aims not met\n");
  curl_global_cleanup();
  return failed_answers > 0 ? 1 : 0;
}
