#include "plindor/middleware/record_text.hpp"

#include "plindor/config/env.hpp"
#include "plindor/middleware/record_sender.hpp"
#include "plindor/middleware/secrets.hpp"
#include "plindor/platform/bind/text.hpp"
#include "plindor/platform/json/write.hpp"
#include "plindor/platform/log/log.hpp"
#include "plindor/platform/narrow.hpp"
#include "plindor/platform/utf8.hpp"
#include "plindor/schema/model/admin_log.hpp"
#include "plindor/utility/token.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <limits>
#include <map>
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
  auto less = [](const auto& a, const auto& b) { return a.first < b.first; };
  if (pairs.size() > 32) return std::stable_sort(pairs.begin(), pairs.end(), less);
  // A request's few headers: stable_sort would take a buffer from the heap for them.
  for (std::size_t i = 1; i < pairs.size(); ++i) {
    auto item = pairs[i];
    std::size_t j = i;
    for (; j > 0 && less(item, pairs[j - 1]); --j) pairs[j] = pairs[j - 1];
    pairs[j] = item;
  }
}

// {"name":["value",...],...}, written straight out: building a JSON value first costs more than
// the rest of the record.
void AppendJsonText(std::string& out, const Sorted<std::string_view>& pairs) {
  out += '{';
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
}

void QueryValues(const http::Context& c, Sorted<std::string_view>& pairs) {
  pairs.clear();
  const auto& queries = c.Queries();
  if (queries.empty()) return;
  pairs.reserve(queries.size());
  for (const auto& [k, v] : queries) {
    bool secret = IsSecretQueryKey(k) || HoldsCompactToken(v);
    pairs.emplace_back(k, secret ? kSecretPlaceholder : std::string_view(v));
  }
  SortByName(pairs);
}

// The header names canonical, all in `names`, which the pairs point into.
void HeaderValues(const http::Context& c, std::string& names, Sorted<std::string_view>& pairs) {
  const http::Headers& headers = c.Req().headers;
  names.clear();
  std::size_t total = 0;
  for (const auto& [name, value] : headers) total += std::string_view(name).size();
  names.reserve(total);
  for (const auto& [name, value] : headers) AppendCanonicalHeaderKey(names, name);
  pairs.clear();
  pairs.reserve(headers.size());
  std::size_t at = 0;
  for (const auto& [name, value] : headers) {
    std::string_view key(names.data() + at, std::string_view(name).size());
    at += key.size();
    if (key == "Host") continue;  // it has its own field
    bool secret = IsSecretHeader(key) || HoldsCompactToken(value);
    pairs.emplace_back(key, secret ? kSecretPlaceholder : std::string_view(value));
  }
  SortByName(pairs);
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

void AppendEncodedQuery(std::string& out, const Sorted<std::string_view>& pairs) {
  bool first = true;
  for (const auto& [k, v] : pairs) {
    if (!first) out += '&';
    first = false;
    AppendQueryEscaped(out, k);
    out += '=';
    AppendQueryEscaped(out, v);
  }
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

void AppendCanonicalHeaderKey(std::string& out, std::string_view name) {
  static constexpr auto kToken = [] {
    std::array<bool, 256> t{};
    for (int c = 'A'; c <= 'Z'; ++c) t[c] = t[c - 'A' + 'a'] = true;
    for (int c = '0'; c <= '9'; ++c) t[c] = true;
    for (char c : std::string_view("!#$%&'*+-.^_`|~")) t[static_cast<unsigned char>(c)] = true;
    return t;
  }();
  for (char c : name) {
    if (!kToken[static_cast<unsigned char>(c)]) {
      out.append(name);
      return;
    }
  }
  std::size_t at = out.size();
  out.append(name);
  bool upper = true;
  for (std::size_t i = at; i < out.size(); ++i) {
    char& c = out[i];
    if (upper && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    else if (!upper && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    upper = c == '-';
  }
}

std::string CanonicalHeaderKey(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  AppendCanonicalHeaderKey(out, name);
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
std::string_view TokenMasked(std::string_view text, std::string_view token, std::string& storage) {
  if (token.size() < kShortestSecretToken || text.find(token) == std::string_view::npos) return text;
  storage.assign(text);
  MaskOccurrences(storage, token);
  return storage;
}

// The same with any other signed token masked too, for a text that MaskBody has not seen.
std::string_view Masked(std::string_view text, std::string_view token, std::string& storage) {
  return MaskTokens(TokenMasked(text, token, storage), storage);
}

}  // namespace

// The parts of a record and of an access line, kept by each thread from one request to the next
// so that building them costs no allocation once they have grown; the record itself is copied
// out at its size, since the publisher keeps it. Emptied when a large request made them large.
struct RecordScratch {
  std::string record, url, get_data, post_data, header_data, header_names, data, data_masked, data_cut;
  std::string environment, agent, host, path, method;  // masked copies, when a token occurs
  std::array<std::string, 8> fitted;           // copies cut to their columns, when too long
  std::string get, duration;
  std::array<std::string, 5> access;
  Sorted<std::string_view> queries, headers;

  static RecordScratch& OfThisThread() {
    thread_local RecordScratch s;
    return s;
  }
  void Release() {
    static constexpr std::size_t kKept = 64 * 1024;  // per buffer on every I/O and worker thread
    for (std::string* t : {&record, &url, &get_data, &post_data, &header_data, &header_names, &data, &data_masked, &data_cut,
                           &environment, &agent, &host, &path, &method, &get, &duration, &access[0], &access[1], &access[2],
                           &access[3], &access[4], &fitted[0], &fitted[1], &fitted[2], &fitted[3], &fitted[4],
                           &fitted[5], &fitted[6], &fitted[7]})
      if (t->capacity() > kKept) std::string().swap(*t);
    if (headers.capacity() > 1024) Sorted<std::string_view>().swap(headers);
    if (queries.capacity() > 1024) Sorted<std::string_view>().swap(queries);
  }
};

namespace {

// A text member that is longer than the whole record may be: its start, whole characters only,
// and the mark of a cut. The sender cuts it to its exact room later; escaping and parsing the
// rest of a page of megabytes first would cost more than the page did.
void KeepStart(std::string& text, std::size_t largest, std::size_t whole = 0) {
  if (text.size() <= largest) return;
  if (whole == 0) whole = text.size();
  text.resize(CharacterStart(text, largest));
  text += CutMark(whole);
}

// What of an answer beyond the record's room is masked before the cut: room for the secrets
// whose masks shorten it, and for one that the end of the part cuts through.
constexpr std::size_t kMaskedPastRoom = 64 * 1024;

// The answer as the record shows it: of a streamed one the start that was kept, cut and marked
// as a record too large for the stream is.
std::string_view RecordedAnswer(const http::Context& c, std::string_view token, std::size_t largest, RecordScratch& s) {
  std::string_view body = c.ResponseBody();
  std::string_view type = c.Ans().headers.Get("Content-Type");
  if (!c.Streamed()) {
    // Of a page of megabytes only the start that the record keeps is masked.
    if (largest < body.size() && body.size() - largest > kMaskedPastRoom) {
      std::string_view part = body.substr(0, CharacterStart(body, largest + kMaskedPastRoom));
      std::string_view data = TokenMasked(MaskBody(part, type, s.data), token, s.data_masked);
      if (data.size() >= largest + kMaskedPastRoom / 2) {
        s.data_cut.assign(data.substr(0, largest + 1));
        KeepStart(s.data_cut, largest, body.size());
        return s.data_cut;
      }
    }
    std::string_view data = TokenMasked(MaskBody(body, type, s.data), token, s.data_masked);
    if (data.size() <= largest) return data;
    s.data_cut.assign(data);
    KeepStart(s.data_cut, largest);
    return s.data_cut;
  }
  std::size_t kept = std::min(body.size(), kStreamedKept);
  if (kept >= c.StreamedLength()) return TokenMasked(MaskBody(body, type, s.data), token, s.data_masked);
  s.data_cut.assign(TokenMasked(MaskBody(body.substr(0, CharacterStart(body, kept)), type, s.data), token, s.data_masked));
  s.data_cut += CutMark(c.StreamedLength());
  return s.data_cut;
}

// What a column of the records' table keeps of a text, read from its declaration: a varchar
// its characters, a text type its bytes (a json column is a longtext).
struct Room {
  std::size_t size = std::numeric_limits<std::size_t>::max();
  bool characters = false;
};

Room RoomOf(std::string_view column) {
  const orm::ColumnMeta* c = model::AdminLog::Meta().Find(column);
  std::string_view type = c ? std::string_view(c->sql_type) : std::string_view();
  if (type.starts_with("varchar(") && type.ends_with(")")) {
    std::string_view digits = type.substr(8, type.size() - 9);
    std::size_t n = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
    if (ec == std::errc() && end == digits.data() + digits.size()) return {n, true};
  }
  if (type == "tinytext") return {255};
  if (type == "text") return {65'535};
  if (type == "mediumtext") return {16'777'215};
  return {4'294'967'295};  // longtext, json
}

// The record's text members that a column can be too small for, with their rooms.
struct Rooms {
  Room environment = RoomOf("environment"), user_agent = RoomOf("user_agent"), method = RoomOf("method"),
       url = RoomOf("url"), host = RoomOf("host"), path = RoomOf("path"), post_data = RoomOf("post_data"),
       access_ip = RoomOf("access_ip"), data = RoomOf("data");
  static const Rooms& Of() {
    static const Rooms rooms;
    return rooms;
  }
};

// A text as its column keeps it: one longer than the room is cut to its start, whole characters
// only, and ends with CutMark, the two within the room, so that a strict server stores the record.
// The room is what the writer makes of the text: each byte that is no UTF-8 becomes U+FFFD, one
// character of three bytes.
std::string_view Fitted(std::string_view text, Room room, std::string& storage) {
  if (text.size() <= (room.characters ? room.size : room.size / 3)) return text;
  storage = json::ToValidUtf8(text);
  if ((room.characters ? CountCharacters(storage) : storage.size()) <= room.size) return storage;
  std::string mark = CutMark(text.size());
  if (mark.size() >= room.size) mark.clear();  // no room for the mark: the start alone
  // The mark is ASCII: as many characters as bytes.
  std::size_t keep = room.size - mark.size();
  storage.resize(room.characters ? FirstCharacters(storage, keep).size() : CharacterStart(storage, keep));
  storage += mark;
  return storage;
}

// The same for a text the record built itself, in place.
void FitInPlace(std::string& text, Room room, std::string& storage) {
  std::string_view fitted = Fitted(text, room, storage);
  if (fitted.data() != text.data()) text.assign(fitted);
}

std::string BuildRecord(const http::Context& c, std::string_view environment, std::string_view token,
                        std::int64_t admin_id, std::chrono::nanoseconds latency,
                        std::chrono::system_clock::time_point timestamp, RecordScratch& s, std::size_t largest,
                        std::optional<std::string_view> post_data = std::nullopt) {
  const http::Request& r = c.Req();
  std::string_view host = Masked(c.Header("Host"), token, s.host);
  s.url.assign("http://");
  s.url += host;
  s.url += MaskTarget(r.target);
  MaskOccurrences(s.url, token);
  s.get_data.clear();
  AppendJsonText(s.get_data, s.queries);
  MaskOccurrences(s.get_data, token);
  MaskTokensInPlace(s.get_data);  // values are masked whole; this finds a token sent as a name
  s.post_data.clear();
  if (post_data) s.post_data.assign(*post_data);
  else if (r.method != "GET") s.post_data = MaskBody(r.body, c.Header("Content-Type"));
  MaskOccurrences(s.post_data, token);
  KeepStart(s.post_data, largest);
  HeaderValues(c, s.header_names, s.headers);
  s.header_data.clear();
  AppendJsonText(s.header_data, s.headers);
  MaskOccurrences(s.header_data, token);
  MaskTokensInPlace(s.header_data);
  std::string_view data = RecordedAnswer(c, token, largest, s);
  const Rooms& rooms = Rooms::Of();
  // get_data and header_data are json columns, of a longtext's room: a cut would be no JSON, and
  // the request's header limit keeps them far within it.
  FitInPlace(s.url, rooms.url, s.fitted[0]);
  FitInPlace(s.post_data, rooms.post_data, s.fitted[0]);
  data = Fitted(data, rooms.data, s.fitted[1]);

  // Written straight out in the members' order: a tree of values first would cost more than
  // the rest of the request.
  std::string& o = s.record;
  o.clear();
  auto text = [&](std::string_view key, std::string_view value) {
    o += key;
    json::AppendString(o, value);
  };
  auto number = [&](std::string_view key, std::int64_t value) {
    o += key;
    json::AppendNumber(o, value);
  };
  number("{\"id\":", 0);
  text(",\"environment\":", Fitted(Masked(environment, token, s.environment), rooms.environment, s.fitted[2]));
  number(",\"admin_id\":", admin_id);
  o += ",\"app_id\":\"admin\"";
  text(",\"user_agent\":", Fitted(Masked(c.Header("User-Agent"), token, s.agent), rooms.user_agent, s.fitted[3]));
  text(",\"method\":", Fitted(Masked(r.method, token, s.method), rooms.method, s.fitted[4]));
  text(",\"url\":", s.url);
  text(",\"host\":", Fitted(host, rooms.host, s.fitted[5]));
  text(",\"path\":", Fitted(Masked(r.path, token, s.path), rooms.path, s.fitted[6]));
  text(",\"get_data\":", s.get_data);
  text(",\"post_data\":", s.post_data);
  text(",\"header_data\":", s.header_data);
  text(",\"access_ip\":", Fitted(c.ClientIP(), rooms.access_ip, s.fitted[7]));
  number(",\"status_code\":", c.Status());
  o += ",\"error_message\":\"\"";
  text(",\"data\":", data);
  // The column is an int: a latency past it (24 days) reads as its largest value, never wrapped.
  number(",\"latency\":", Narrow<std::int32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(latency).count())
                                .value_or(std::numeric_limits<std::int32_t>::max()));
  o += ",\"timestamp\":\"";  // digits, signs and colons: nothing to escape
  bind::AppendRfc3339(o, timestamp);
  o += '"';
  o += ",\"created_at\":\"0001-01-01T00:00:00Z\",\"name\":\"\",\"remark\":\"\"}";
  return std::string(o);
}

// The access-log keys in their written (sorted) order.
constexpr std::array<std::string_view, 7> kAccessKeys = {"clientIp", "code", "get", "latency", "method", "path", "ua"};

// Calls `use` with the access-log fields of one request, in key order.
template <class Use>
void WithAccessFields(const http::Context& c, std::string_view token, std::chrono::nanoseconds latency, RecordScratch& s,
                      Use&& use) {
  char code[16];
  auto end = fmt::format_to_n(code, sizeof code, "{}", c.Status()).out;
  s.get.clear();
  AppendEncodedQuery(s.get, s.queries);
  MaskOccurrences(s.get, token);
  MaskTokensInPlace(s.get);
  s.duration = FormatDuration(latency);
  MaskOccurrences(s.duration, token);
  std::array<log::Field, kAccessKeys.size()> fields = {{
      {kAccessKeys[0], Masked(c.ClientIP(), token, s.access[0])},
      {kAccessKeys[1], Masked(std::string_view(code, static_cast<std::size_t>(end - code)), token, s.access[1])},
      {kAccessKeys[2], s.get},
      {kAccessKeys[3], s.duration},
      {kAccessKeys[4], Masked(c.Method(), token, s.access[2])},
      {kAccessKeys[5], Masked(c.Path(), token, s.access[3])},
      {kAccessKeys[6], Masked(c.Header("User-Agent"), token, s.access[4])},
  }};
  use(std::span<const log::Field>(fields));
}

}  // namespace

RequestTexts::RequestTexts(const http::Context& c)
    : c_(c), token_(utility::GetAuthorization(c, token_storage_)), s_(RecordScratch::OfThisThread()) {
  QueryValues(c, s_.queries);
}

RequestTexts::~RequestTexts() { s_.Release(); }

std::string RequestTexts::Record(std::string_view environment, std::int64_t admin_id, std::chrono::nanoseconds latency,
                                 std::chrono::system_clock::time_point timestamp, std::size_t largest) {
  return BuildRecord(c_, environment, token_, admin_id, latency, timestamp, s_, largest);
}

void RequestTexts::WriteAccessLine(std::chrono::nanoseconds latency) {
  WithAccessFields(c_, token_, latency, s_, [](std::span<const log::Field> fields) { log::AccessSorted(fields); });
}

std::string BuildAdminLog(const http::Context& c, std::int64_t admin_id, std::chrono::nanoseconds latency,
                          std::chrono::system_clock::time_point timestamp, std::optional<std::string_view> post_data) {
  RecordScratch& s = RecordScratch::OfThisThread();
  QueryValues(c, s.queries);
  std::string record = BuildRecord(c, config::Getenv("ADMIN_MODE"), utility::GetAuthorization(c), admin_id, latency,
                                   timestamp, s, std::numeric_limits<std::size_t>::max(), post_data);
  s.Release();
  return record;
}

void WriteAccessLine(const http::Context& c, std::chrono::nanoseconds latency) {
  std::string query;
  std::string_view token = utility::GetAuthorization(c, query);
  RecordScratch& s = RecordScratch::OfThisThread();
  QueryValues(c, s.queries);
  WithAccessFields(c, token, latency, s, [](std::span<const log::Field> fields) { log::AccessSorted(fields); });
  s.Release();
}

std::map<std::string, std::string> AccessFields(const http::Context& c, std::chrono::nanoseconds latency) {
  std::map<std::string, std::string> f;
  RecordScratch& s = RecordScratch::OfThisThread();
  QueryValues(c, s.queries);
  WithAccessFields(c, utility::GetAuthorization(c), latency, s, [&](std::span<const log::Field> fields) {
    for (const auto& [k, v] : fields) f.emplace(k, v);
  });
  return f;
}


}  // namespace plindor::middleware
