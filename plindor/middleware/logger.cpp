#include "plindor/middleware/logger.hpp"

#include "plindor/config/env.hpp"
#include "plindor/config/nats.hpp"
#include "plindor/middleware/secrets.hpp"
#include "plindor/platform/batch_queue.hpp"
#include "plindor/platform/bind/text.hpp"
#include "plindor/platform/json/write.hpp"
#include "plindor/platform/log/log.hpp"
#include "plindor/utility/token.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <map>
#include <memory>
#include <span>
#include <utility>
#include <vector>

namespace plindor::middleware {

namespace {

// Name and value pairs sorted by name, those of one name in their order of arrival: the form in
// which the record and the access line show a query or the headers.
template <class Key>
using Sorted = std::vector<std::pair<Key, std::string_view>>;

template <class Key>
void SortByName(Sorted<Key>& pairs) {
  std::stable_sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
}

// {"name":["value",...],...}, written straight out: building a JSON value first costs more than
// the rest of the record.
template <class Key>
std::string ToJsonText(const Sorted<Key>& pairs) {
  std::string out = "{";
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    bool first_of_name = i == 0 || pairs[i].first != pairs[i - 1].first;
    if (first_of_name) {
      if (i > 0) out += "],";
      json::AppendString(out, pairs[i].first);
      out += ":[";
    } else {
      out += ',';
    }
    json::AppendString(out, pairs[i].second);
  }
  if (!pairs.empty()) out += ']';
  out += '}';
  return out;
}

Sorted<std::string_view> QueryValues(const http::Context& c) {
  Sorted<std::string_view> pairs;
  const auto& queries = c.Queries();
  if (queries.empty()) return pairs;
  pairs.reserve(queries.size());
  for (const auto& [k, v] : queries) pairs.emplace_back(k, IsSecretQueryKey(k) ? kSecretPlaceholder : std::string_view(v));
  SortByName(pairs);
  return pairs;
}

Sorted<std::string> HeaderValues(const http::Context& c) {
  Sorted<std::string> pairs;
  pairs.reserve(c.Req().headers.size());
  for (const auto& [name, value] : c.Req().headers) {
    std::string key = CanonicalHeaderKey(name);
    if (key == "Host") continue;  // it has its own field
    bool secret = key == "Authorization" || key == "Token";
    pairs.emplace_back(std::move(key), secret ? kSecretPlaceholder : std::string_view(value));
  }
  SortByName(pairs);
  return pairs;
}

bool Unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
         c == '.' || c == '~';
}

void AppendQueryEscaped(std::string& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (unsigned char c : s) {
    if (Unreserved(c)) out += static_cast<char>(c);
    else if (c == ' ') out += '+';
    else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
}

std::string EncodeQuery(const Sorted<std::string_view>& pairs) {
  std::string out;
  for (const auto& [k, v] : pairs) {
    if (!out.empty()) out += '&';
    AppendQueryEscaped(out, k);
    out += '=';
    AppendQueryEscaped(out, v);
  }
  return out;
}

// Digits of `frac` (below `scale`, a power of ten) after a point, trailing zeros dropped.
std::string Fraction(std::uint64_t frac, std::uint64_t scale) {
  if (frac == 0) return {};
  std::string digits;
  for (std::uint64_t s = scale / 10; s > 0; s /= 10) digits += static_cast<char>('0' + frac / s % 10);
  while (!digits.empty() && digits.back() == '0') digits.pop_back();
  return "." + digits;
}

}  // namespace

std::string CanonicalHeaderKey(std::string_view name) {
  static constexpr std::string_view kTokenSymbols = "!#$%&'*+-.^_`|~";
  for (char c : name) {
    bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
              kTokenSymbols.find(c) != std::string_view::npos;
    if (!ok) return std::string(name);
  }
  std::string out(name);
  bool upper = true;
  for (char& c : out) {
    if (upper && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    else if (!upper && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    upper = c == '-';
  }
  return out;
}

std::string FormatDuration(std::chrono::nanoseconds d) {
  std::int64_t n = d.count();
  if (n == 0) return "0s";
  std::string sign = n < 0 ? "-" : "";
  std::uint64_t u = n < 0 ? static_cast<std::uint64_t>(-(n + 1)) + 1 : static_cast<std::uint64_t>(n);
  if (u < 1'000) return sign + std::to_string(u) + "ns";
  if (u < 1'000'000) return sign + std::to_string(u / 1'000) + Fraction(u % 1'000, 1'000) + "µs";
  if (u < 1'000'000'000) return sign + std::to_string(u / 1'000'000) + Fraction(u % 1'000'000, 1'000'000) + "ms";
  std::uint64_t secs = u / 1'000'000'000;
  std::string out = sign;
  if (secs >= 3600) out += std::to_string(secs / 3600) + "h";
  if (secs >= 60) out += std::to_string(secs / 60 % 60) + "m";
  return out + std::to_string(secs % 60) + Fraction(u % 1'000'000'000, 1'000'000'000) + "s";
}

namespace {

// The text with every occurrence of the login token masked; a copy only when there is one.
std::string_view Masked(std::string_view text, std::string_view token, std::string& storage) {
  if (token.size() < kShortestSecretToken || text.find(token) == std::string_view::npos) return text;
  storage.assign(text);
  MaskOccurrences(storage, token);
  return storage;
}

std::string BuildRecord(const http::Context& c, std::string_view environment, std::string_view token,
                        std::int64_t admin_id, std::chrono::nanoseconds latency,
                        std::chrono::system_clock::time_point timestamp, const Sorted<std::string_view>& queries) {
  const http::Request& r = c.Req();
  std::string_view host = c.Header("Host");
  std::string url = "http://";
  url += host;
  url += MaskTarget(r.target);
  MaskOccurrences(url, token);
  std::string get_data = ToJsonText(queries);
  MaskOccurrences(get_data, token);
  std::string post_data = r.method == "GET" ? std::string() : MaskBody(r.body, c.Header("Content-Type"));
  MaskOccurrences(post_data, token);
  std::string header_data = ToJsonText(HeaderValues(c));
  MaskOccurrences(header_data, token);
  std::string data = MaskBody(c.ResponseBody(), c.Ans().headers.Get("Content-Type"));
  MaskOccurrences(data, token);
  std::string environment_text, agent_text, host_text, path_text;

  // Written straight out in the members' order: a tree of values first would cost more than
  // the rest of the request.
  std::string o;
  o.reserve(400 + url.size() + get_data.size() + post_data.size() + header_data.size() + data.size());
  auto text = [&](std::string_view key, std::string_view value) {
    o += key;
    json::AppendString(o, value);
  };
  auto number = [&](std::string_view key, std::int64_t value) {
    o += key;
    json::AppendNumber(o, value);
  };
  number("{\"id\":", 0);
  text(",\"environment\":", Masked(environment, token, environment_text));
  number(",\"admin_id\":", admin_id);
  o += ",\"app_id\":\"admin\"";
  text(",\"user_agent\":", Masked(c.Header("User-Agent"), token, agent_text));
  text(",\"method\":", r.method);
  text(",\"url\":", url);
  text(",\"host\":", Masked(host, token, host_text));
  text(",\"path\":", Masked(r.path, token, path_text));
  text(",\"get_data\":", get_data);
  text(",\"post_data\":", post_data);
  text(",\"header_data\":", header_data);
  text(",\"access_ip\":", c.ClientIP());
  number(",\"status_code\":", c.Status());
  o += ",\"error_message\":\"\"";
  text(",\"data\":", data);
  number(",\"latency\":",
         static_cast<std::int32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(latency).count()));
  text(",\"timestamp\":", bind::FormatRfc3339(timestamp));
  o += ",\"created_at\":\"0001-01-01T00:00:00Z\",\"name\":\"\",\"remark\":\"\"}";
  return o;
}

// The access-log keys in their written (sorted) order.
constexpr std::array<std::string_view, 7> kAccessKeys = {"clientIp", "code", "get", "latency", "method", "path", "ua"};

// Calls `use` with the access-log fields of one request, in key order.
template <class Use>
void WithAccessFields(const http::Context& c, std::string_view token, std::chrono::nanoseconds latency,
                      const Sorted<std::string_view>& queries, Use&& use) {
  char code[16];
  auto end = fmt::format_to_n(code, sizeof code, "{}", c.Status()).out;
  std::string get = EncodeQuery(queries);
  MaskOccurrences(get, token);
  std::string duration = FormatDuration(latency);
  MaskOccurrences(duration, token);
  std::array<std::string, 5> storage;
  std::array<log::Field, kAccessKeys.size()> fields = {{
      {kAccessKeys[0], Masked(c.ClientIP(), token, storage[0])},
      {kAccessKeys[1], Masked(std::string_view(code, static_cast<std::size_t>(end - code)), token, storage[1])},
      {kAccessKeys[2], get},
      {kAccessKeys[3], duration},
      {kAccessKeys[4], Masked(c.Method(), token, storage[2])},
      {kAccessKeys[5], Masked(c.Path(), token, storage[3])},
      {kAccessKeys[6], Masked(c.Header("User-Agent"), token, storage[4])},
  }};
  use(std::span<const log::Field>(fields));
}

// What the logger keeps for all requests: read once, the environment does not change while serving.
struct LoggerSetup {
  RecordPublisher publish;
  std::string environment;
};

// The access line and the record of a finished request, once its answer is out.
void LogFinished(const LoggerSetup& setup, const http::Context& c, std::chrono::nanoseconds latency) {
  std::int64_t admin_id = utility::GetUID(c);
  std::string token = utility::GetAuthorization(c);
  auto queries = QueryValues(c);
  std::string record =
      BuildRecord(c, setup.environment, token, admin_id, latency, std::chrono::system_clock::now(), queries);
  WithAccessFields(c, token, latency, queries, [](std::span<const log::Field> fields) { log::AccessSorted(fields); });
  setup.publish(std::move(record));
}

}  // namespace

std::string BuildAdminLog(const http::Context& c, std::int64_t admin_id, std::chrono::nanoseconds latency,
                          std::chrono::system_clock::time_point timestamp) {
  return BuildRecord(c, config::Getenv("ADMIN_MODE"), utility::GetAuthorization(c), admin_id, latency, timestamp,
                     QueryValues(c));
}

std::map<std::string, std::string> AccessFields(const http::Context& c, std::chrono::nanoseconds latency) {
  std::map<std::string, std::string> f;
  WithAccessFields(c, utility::GetAuthorization(c), latency, QueryValues(c), [&](std::span<const log::Field> fields) {
    for (const auto& [k, v] : fields) f.emplace(k, v);
  });
  return f;
}

http::Handler Logger(RecordPublisher publish) {
  auto setup = std::make_shared<const LoggerSetup>(LoggerSetup{std::move(publish), config::Getenv("ADMIN_MODE")});
  return [setup](http::Context& c) {
    auto start = std::chrono::steady_clock::now();
    c.Next();
    auto latency = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start);
    // The lines are written once the answer is out: the client does not wait for them.
    c.AfterAnswer([s = setup.get(), latency](const http::Context& done) { LogFinished(*s, done, latency); });
  };
}

namespace {

// One publishing thread behind a bounded queue: a thread per record costs more than the request
// itself, and a stalled NATS connection must not pile up threads or memory. Records beyond the
// queue are dropped with a warning.
BatchQueue<std::string>& RecordQueue() {
  static auto* q = new BatchQueue<std::string>(  // never destroyed: its thread lives with the process
      "oplog-publish", 10000, BatchQueue<std::string>::WhenFull::Drop, std::chrono::milliseconds(1),
      [](std::vector<std::string>& batch, std::size_t dropped) {
        if (dropped > 0) log::Warn("publish admin_log err: queue full, {} records dropped", dropped);
        for (auto& record : batch) {
          try {
            (void)config::Nats().PublishJson("admin_log", record);
          } catch (const std::exception& e) {
            log::Warn("publish admin_log err: {}", e.what());
          }
        }
      });
  return *q;
}

}  // namespace

RecordPublisher NatsRecordPublisher() {
  return [](std::string record) {
    try {
      (void)config::Nats();  // looked up here, so a missing client is reported on the request's thread
      RecordQueue().Push(std::move(record));
    } catch (const std::exception& e) {
      log::Warn("publish admin_log err: {}", e.what());
    }
  };
}

}  // namespace plindor::middleware
