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

#include <array>
#include <ctime>
#include <map>
#include <vector>

namespace plindor::middleware {

namespace {

using Multi = std::map<std::string, std::vector<std::string>>;

// Written straight out: building a JSON value first costs more than the rest of the record.
std::string ToJsonText(const Multi& m) {
  std::string out = "{";
  for (const auto& [k, values] : m) {
    if (out.size() > 1) out += ',';
    json::AppendString(out, k);
    out += ":[";
    for (std::size_t i = 0; i < values.size(); ++i) {
      if (i > 0) out += ',';
      json::AppendString(out, values[i]);
    }
    out += ']';
  }
  out += '}';
  return out;
}

Multi QueryValues(const http::Context& c) {
  Multi m;
  for (const auto& [k, v] : c.Queries()) m[k].push_back(IsSecretQueryKey(k) ? std::string(kSecretPlaceholder) : v);
  return m;
}

Multi HeaderValues(const http::Context& c) {
  Multi m;
  for (const auto& [name, value] : c.Req().headers) {
    std::string key = CanonicalHeaderKey(name);
    if (key == "Host") continue;  // it has its own field
    bool secret = key == "Authorization" || key == "Token";
    m[key].push_back(secret ? std::string(kSecretPlaceholder) : value);
  }
  return m;
}

bool Unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
         c == '.' || c == '~';
}

std::string QueryEscape(std::string_view s) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    if (Unreserved(c)) out += static_cast<char>(c);
    else if (c == ' ') out += '+';
    else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::string EncodeQuery(const Multi& m) {
  std::string out;
  for (const auto& [k, values] : m)
    for (const auto& v : values) {
      if (!out.empty()) out += '&';
      out += QueryEscape(k) + "=" + QueryEscape(v);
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

std::string BuildAdminLog(const http::Context& c, std::int64_t admin_id, std::chrono::nanoseconds latency,
                          std::chrono::system_clock::time_point timestamp) {
  const http::Request& r = c.Req();
  std::string host(c.Header("Host"));
  std::vector<std::string> texts = {
      config::Getenv("ADMIN_MODE"),               // 0 environment
      std::string(c.Header("User-Agent")),        // 1 user_agent
      "http://" + host + MaskTarget(r.target),    // 2 url
      host,                                       // 3 host
      r.path,                                     // 4 path
      ToJsonText(QueryValues(c)),                 // 5 get_data
      r.method == "GET" ? std::string() : MaskBody(r.body, c.Header("Content-Type")),  // 6 post_data
      ToJsonText(HeaderValues(c)),                // 7 header_data
      MaskBody(c.ResponseBody(), c.Ans().headers.Get("Content-Type")),  // 8 data
  };
  std::string token = utility::GetAuthorization(c);
  for (auto& t : texts) MaskOccurrences(t, token);

  // Written straight out in the members' order: a tree of values first would cost more than
  // the rest of the request.
  std::string o;
  o.reserve(400 + r.target.size() * 2 + texts[5].size() + texts[6].size() + texts[7].size() + texts[8].size());
  auto text = [&](std::string_view key, std::string_view value) {
    o += key;
    json::AppendString(o, value);
  };
  auto number = [&](std::string_view key, std::int64_t value) {
    o += key;
    json::AppendNumber(o, value);
  };
  number("{\"id\":", 0);
  text(",\"environment\":", texts[0]);
  number(",\"admin_id\":", admin_id);
  o += ",\"app_id\":\"admin\"";
  text(",\"user_agent\":", texts[1]);
  text(",\"method\":", r.method);
  text(",\"url\":", texts[2]);
  text(",\"host\":", texts[3]);
  text(",\"path\":", texts[4]);
  text(",\"get_data\":", texts[5]);
  text(",\"post_data\":", texts[6]);
  text(",\"header_data\":", texts[7]);
  text(",\"access_ip\":", c.ClientIP());
  number(",\"status_code\":", c.Status());
  o += ",\"error_message\":\"\"";
  text(",\"data\":", texts[8]);
  number(",\"latency\":",
         static_cast<std::int32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(latency).count()));
  text(",\"timestamp\":", bind::FormatRfc3339(timestamp));
  o += ",\"created_at\":\"0001-01-01T00:00:00Z\",\"name\":\"\",\"remark\":\"\"}";
  return o;
}

namespace {

// The access-log keys in their written (sorted) order, and their values for one request.
constexpr std::array<std::string_view, 7> kAccessKeys = {"clientIp", "code", "get", "latency", "method", "path", "ua"};

std::array<std::string, 7> AccessValues(const http::Context& c, std::chrono::nanoseconds latency) {
  std::array<std::string, 7> v = {
      c.ClientIP(), std::to_string(c.Status()), EncodeQuery(QueryValues(c)), FormatDuration(latency),
      c.Method(),   c.Path(),                   std::string(c.Header("User-Agent")),
  };
  std::string token = utility::GetAuthorization(c);
  for (auto& text : v) MaskOccurrences(text, token);
  return v;
}

}  // namespace

std::map<std::string, std::string> AccessFields(const http::Context& c, std::chrono::nanoseconds latency) {
  auto values = AccessValues(c, latency);
  std::map<std::string, std::string> f;
  for (std::size_t i = 0; i < kAccessKeys.size(); ++i) f.emplace(kAccessKeys[i], std::move(values[i]));
  return f;
}

http::Handler Logger(RecordPublisher publish) {
  return [publish = std::move(publish)](http::Context& c) {
    auto start = std::chrono::steady_clock::now();
    c.Next();
    std::int64_t admin_id = utility::GetUID(c);
    auto latency = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start);
    std::string record = BuildAdminLog(c, admin_id, latency, std::chrono::system_clock::now());
    auto values = AccessValues(c, latency);
    std::array<log::Field, kAccessKeys.size()> fields;
    for (std::size_t i = 0; i < fields.size(); ++i) fields[i] = {kAccessKeys[i], values[i]};
    log::AccessSorted(fields);
    publish(std::move(record));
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
