/*
 * Carries one request through its handler chain and builds the answer on the way, with the header,
 * query and client address functions this needs. Run starts the chain and Next moves an index over
 * it, so that a handler can wrap those after it. The body is text, a file path or a stream: Data
 * and File each clear the other's field, and StreamBody clears both before the head goes out. A
 * streamed body passes through CountedStream, which holds it to the announced length and cancels
 * the request when a write fails. Work left for after the answer is gathered into one task that
 * runs once.
 */
#include "plindor/platform/http/context.hpp"


#include <algorithm>

namespace plindor::http {

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    // Folds ASCII letters only, whatever the locale; other bytes must match exactly.
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

std::string_view Headers::Get(std::string_view name) const {
  for (const auto& [k, v] : fields_)
    if (EqualsIgnoreCase(k, name)) return v;
  return {};
}

std::vector<std::string_view> Headers::GetAll(std::string_view name) const {
  std::vector<std::string_view> out;
  for (const auto& [k, v] : fields_)
    if (EqualsIgnoreCase(k, name)) out.push_back(v);
  return out;
}

bool Headers::Has(std::string_view name) const {
  return std::any_of(fields_.begin(), fields_.end(), [&](const Field& f) { return EqualsIgnoreCase(f.first, name); });
}

void Headers::Add(std::string name, std::string value) { fields_.emplace_back(std::move(name), std::move(value)); }

void Headers::Set(std::string_view name, std::string value) { Put(name, std::string(name), std::move(value)); }

void Headers::SetLasting(std::string_view name, std::string_view value) {
  Put(name, HeaderText::Lasting(name), HeaderText::Lasting(value));
}

void Headers::AddLasting(std::string_view name, std::string_view value) {
  fields_.emplace_back(HeaderText::Lasting(name), HeaderText::Lasting(value));
}

void Headers::Put(std::string_view name, HeaderText&& stored_name, HeaderText&& value) {
  // In place when the field is there: middleware set the same few answer headers on every request.
  auto first = std::find_if(fields_.begin(), fields_.end(), [&](const Field& f) { return EqualsIgnoreCase(f.first, name); });
  if (first == fields_.end()) {
    if (fields_.empty()) fields_.reserve(8);
    fields_.emplace_back(std::move(stored_name), std::move(value));
    return;
  }
  // The first match keeps its position and takes the new name's spelling; later duplicates go, so
  // fields A, B, A become A, B.
  first->first = std::move(stored_name);
  first->second = std::move(value);
  fields_.erase(std::remove_if(std::next(first), fields_.end(), [&](const Field& f) { return EqualsIgnoreCase(f.first, name); }),
                fields_.end());
}

void Headers::Remove(std::string_view name) {
  fields_.erase(std::remove_if(fields_.begin(), fields_.end(), [&](const Field& f) { return EqualsIgnoreCase(f.first, name); }),
                fields_.end());
}

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

bool PercentDecode(std::string_view in, std::string& out, bool plus_is_space) {
  out.clear();
  out.reserve(in.size());
  for (std::size_t i = 0; i < in.size(); ++i) {
    char c = in[i];
    if (c == '%') {
      // The escape needs two more characters: in "%41" the index 2 is still inside and gives 4 *
      // 16 + 1 = 65, "A", while "%4" at the end fails. On failure `out` keeps what was decoded
      // before it.
      if (i + 2 >= in.size()) return false;
      int hi = HexValue(in[i + 1]), lo = HexValue(in[i + 2]);
      if (hi < 0 || lo < 0) return false;
      out += static_cast<char>(hi * 16 + lo);
      i += 2;
    } else if (c == '+' && plus_is_space) {
      out += ' ';
    } else {
      out += c;
    }
  }
  return true;
}

QueryParams ParseQuery(std::string_view raw) {
  QueryParams out;
  while (!raw.empty()) {
    std::size_t amp = raw.find('&');
    std::string_view pair = raw.substr(0, amp);
    raw = amp == std::string_view::npos ? std::string_view() : raw.substr(amp + 1);
    if (pair.empty()) continue;
    // Split at the first "=" and before decoding, so "a=b=c" gives the value "b=c" and an encoded
    // "%26" or "%3D" stays part of its text. A pair without "=" gets an empty value.
    std::size_t eq = pair.find('=');
    std::string key, value;
    if (!PercentDecode(pair.substr(0, eq), key, true)) continue;
    if (eq != std::string_view::npos && !PercentDecode(pair.substr(eq + 1), value, true)) continue;
    out.emplace_back(std::move(key), std::move(value));
  }
  return out;
}

std::string HtmlEscape(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  for (char c : in) {
    switch (c) {
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '&': out += "&amp;"; break;
      case '"': out += "&#34;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

namespace {

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Walks a forwarded list from the nearest hop: its field lines, the last first, are one list in
// order. Empty when it holds no usable address.
std::string NearestUntrusted(const std::vector<std::string_view>& lines, const TrustedProxies& trusted) {
  // The lines "a, b" and "c" are visited as c, b, a, and the first address that is not trusted is
  // the answer.
  for (auto line = lines.rbegin(); line != lines.rend(); ++line) {
    std::string_view list = Trim(*line);  // a blank line adds no member
    while (!list.empty()) {
      std::size_t comma = list.rfind(',');
      std::string_view item = Trim(comma == std::string_view::npos ? list : list.substr(comma + 1));
      list = comma == std::string_view::npos ? std::string_view() : list.substr(0, comma);
      // A member that is no address ends the whole walk, so that nothing farther from the peer is
      // taken on the word of an unreadable hop.
      if (!TrustedProxies::IsAddress(item)) return {};
      if (!trusted.Trusts(item)) return std::string(item);
    }
  }
  return {};
}

}  // namespace

std::string ResolveClientIP(std::string_view peer_ip, const Headers& headers, const TrustedProxies& trusted) {
  // A peer that is not trusted could write anything into these headers, so they are not looked at
  // for it.
  if (!trusted.Trusts(peer_ip)) return std::string(peer_ip);
  for (std::string_view name : {"X-Forwarded-For", "X-Real-IP"}) {
    // The second header counts only when the first gives nothing: absent, broken off at a bad
    // member, or holding trusted hops alone.
    std::string ip = NearestUntrusted(headers.GetAll(name), trusted);
    if (!ip.empty()) return ip;
  }
  return std::string(peer_ip);
}

namespace {
// The values a request's middleware attach at most, as the chains are now; more go to the list.
constexpr std::size_t kValuesAtOnce = 8;
}  // namespace

// Relies on `request_` being declared before `client_key_`, as the key is made from the stored
// request. A key that came with the request is moved out of it, so read it through
// ClientAddressKey afterwards.
Context::Context(Request request)
    : request_(std::move(request)),
      client_key_(request_.client_key.empty() ? AddressKey(request_.client_ip) : std::move(request_.client_key)) {}

const QueryParams& Context::Queries() const {
  // The parse is kept for good: a change to `raw_query` after the first call is not seen here.
  if (!queries_parsed_) {
    queries_ = ParseQuery(request_.raw_query);
    queries_parsed_ = true;
  }
  return queries_;
}

std::string Context::Query(std::string_view key) const {
  for (const auto& [k, v] : Queries())
    if (k == key) return v;
  return {};
}

void Context::Data(int status, std::string_view content_type, std::string body) {
  // The types of nearly every answer, set as views: the answer copies none of them.
  static constexpr std::string_view kCommonTypes[] = {"application/json; charset=utf-8", "text/plain; charset=utf-8"};
  answer_.status = status;
  auto common = std::find(std::begin(kCommonTypes), std::end(kCommonTypes), content_type);
  // Stores the table's own entry and not `content_type`, since the caller's view may end before
  // the answer is sent.
  if (common != std::end(kCommonTypes)) answer_.headers.SetLasting("Content-Type", *common);
  else answer_.headers.Set("Content-Type", std::string(content_type));
  answer_.body = std::move(body);
  answer_.file.clear();
}

void Context::Redirect(int status, const std::string& location) {
  answer_.headers.Set("Location", location);
  std::string text = status == 301 ? "Moved Permanently" : status == 307 ? "Temporary Redirect" : "Redirect";
  std::string body;
  // Other methods get the Location header with an empty body. The location is escaped because it
  // stands inside a quoted attribute, which a bare quote would end.
  if (request_.method == "GET" || request_.method == "HEAD")
    body = "<a href=\"" + HtmlEscape(location) + "\">" + text + "</a>.\n\n";
  Data(status, "text/html; charset=utf-8", std::move(body));
}

void Context::File(std::string path, std::string_view content_type) {
  // Only records the path: nothing is opened here, and any status set earlier becomes 200.
  answer_.status = 200;
  answer_.headers.Set("Content-Type", std::string(content_type));
  answer_.body.clear();
  answer_.file = std::move(path);
}

void Context::Set(std::string key, std::any value) {
  auto same = [&](auto& kv) { return kv.first == key; };
  if (auto it = std::ranges::find_if(values_, same); it != values_.end()) {
    // The slot keeps its address but the old value is destroyed, so a pointer that Value gave into
    // it no longer holds.
    it->second = std::move(value);
    return;
  }
  if (auto it = std::ranges::find_if(more_values_, same); it != more_values_.end()) {
    it->second = std::move(value);
    return;
  }
  // Reserving once and never going past that count keeps pointers from Get valid, as the vector
  // doesn't reallocate. The ninth key goes to the list, whose nodes don't move.
  if (values_.empty()) values_.reserve(kValuesAtOnce);
  if (values_.size() < kValuesAtOnce) values_.emplace_back(std::move(key), std::move(value));
  else more_values_.emplace_back(std::move(key), std::move(value));
}

const std::any* Context::Get(const std::string& key) const {
  for (const auto& [k, v] : values_)
    if (k == key) return &v;
  for (const auto& [k, v] : more_values_)
    if (k == key) return &v;
  return nullptr;
}

// Counts what the handler writes against what the head announced, over the connection's
// stream or, without a connection, into a body of its own. Keeps the start of the body, up to
// `keep` bytes.
class CountedStream : public BodyStream {
 public:
  CountedStream(std::uint64_t length, std::unique_ptr<BodyStream> inner, std::size_t keep, std::stop_source stop)
      : length_(length), left_(length), inner_(std::move(inner)), keep_(keep), stop_(std::move(stop)) {}

  bool Write(std::string_view bytes) override {
    if (failed_) return false;
    // A write goes through whole or not at all: with 2 bytes left, a write of 3 sends none, and
    // every later write fails too.
    if (bytes.size() > left_) {
      failed_ = true;  // more than announced would corrupt the next answer on the connection
      return false;
    }
    left_ -= bytes.size();
    if (bytes.empty()) return true;
    // Kept before the bytes are sent, so the kept text may include some the client never got. With
    // `keep_` 5 and 3 kept, only the next 2 are added.
    if (kept_.size() < keep_) kept_.append(bytes.substr(0, keep_ - kept_.size()));
    if (!inner_) return true;
    if (!inner_->Write(bytes)) {
      failed_ = true;
      stop_.request_stop();  // the client has gone: the rest of the request's work stops too
    }
    return !failed_;
  }

  bool Complete() const { return !failed_ && left_ == 0; }
  std::uint64_t Length() const { return length_; }
  const std::string& Kept() const { return kept_; }

 private:
  const std::uint64_t length_;
  std::uint64_t left_;
  std::unique_ptr<BodyStream> inner_;
  const std::size_t keep_;
  std::string kept_;  // the start of the body
  std::stop_source stop_;  // the request's
  bool failed_ = false;
};

BodyStream& Context::StreamBody(std::uint64_t length) {
  // The length of a second call is ignored, as the first one was already announced.
  if (stream_) return *stream_;
  answer_.file.clear();
  answer_.body.clear();
  std::unique_ptr<BodyStream> inner;
  std::size_t keep = keep_streamed_;
  if (stream_start_) {
    // The head goes out in this call, so status, headers and the clearing above must come before
    // it.
    inner = stream_start_(answer_, length);
  } else {
    answer_.headers.Set("Content-Length", std::to_string(length));
    keep = static_cast<std::size_t>(-1);
  }
  // The copied stop source shares its state with the context's, so a failed write makes Cancelled
  // true for the rest of the chain.
  stream_ = std::make_shared<CountedStream>(length, std::move(inner), keep, stop_);
  return *stream_;
}

bool Context::StreamComplete() const { return stream_ && stream_->Complete(); }

std::uint64_t Context::StreamedLength() const { return stream_ ? stream_->Length() : 0; }

const std::string& Context::ResponseBody() const { return stream_ ? stream_->Kept() : answer_.body; }

void NotFound(Context& c) { c.Data(404, "text/plain", "404 page not found"); }

void Context::Next() {
  while (chain_ && index_ < chain_->size()) {
    // The index moves on before the call, so a handler that calls Next starts at the one after it.
    // In a chain of three, if the first does so, the other two run inside it and this loop then
    // finds nothing left. A handler that returns without calling Next doesn't stop the chain;
    // Abort does, by putting the index past the end.
    const Handler& h = (*chain_)[index_++];
    if (h) h(*this);
  }
}

void Context::AddAfterAnswer(AfterAnswerTask task) {
  if (!after_answer_) {
    after_answer_ = std::move(task);
    return;
  }
  // Each added task wraps the earlier ones, which keeps the order: after A, B and C the outer call
  // runs A and B, then C.
  after_answer_ = [first = std::move(after_answer_), then = std::move(task)](const Context* c) mutable {
    first(c);
    then(c);
  };
}

void Context::RunAfterAnswer() {
  AfterAnswerTask task = std::move(after_answer_);
  // A moved-from function has no specified state, so it is emptied explicitly: AddAfterAnswer
  // tests it, and a second run must find nothing.
  after_answer_ = nullptr;
  if (task) task(this);
}

void Context::Run(const std::vector<Handler>* chain, std::string full_path) {
  // Only the pointer is kept, so the chain must stay alive and unchanged until Next returns.
  // Setting the index to 0 also undoes an earlier Abort.
  chain_ = chain;
  full_path_ = std::move(full_path);
  index_ = 0;
  Next();
}

}  // namespace plindor::http
