#include "plindor/platform/http/session.hpp"

#include "plindor/platform/http/answer_head.hpp"
#include "plindor/platform/http/peer_ended.hpp"
#include "plindor/platform/narrow.hpp"
#include "plindor/platform/token_shape.hpp"

#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <limits>

namespace plindor::http {

namespace {

// What answers a request whose body cannot be read as sent: 0 when it can. Its length must be
// beyond doubt (400 otherwise): with Transfer-Encoding, chunked comes last and once, and no
// Content-Length stands beside it. The parser alone would read an "xchunked" body by its
// Content-Length, and take "chunked, chunked" for no body, leaving the body to be read as the
// next request. Any other coding (gzip, ...) is one the server does not decode: 501, where the
// parser would hand its bytes on as if they were plain.
int FramingProblem(const RequestFields& f) {
  auto codings = f.equal_range(bhttp::field::transfer_encoding);
  if (codings.first == codings.second) return 0;
  if (f.count(bhttp::field::content_length) > 0) return 400;
  int chunked = 0;
  bool last_chunked = false;
  bool unknown = false;
  for (auto it = codings.first; it != codings.second; ++it) {
    bhttp::opt_token_list list(it->value());
    if (!bhttp::validate_list(list)) return 400;
    for (auto coding : list) {
      last_chunked = beast::iequals(coding, "chunked");
      chunked += last_chunked ? 1 : 0;
      unknown = unknown || !last_chunked;
    }
  }
  if (chunked > 1 || (chunked == 1 && !last_chunked)) return 400;
  if (unknown) return 501;
  return last_chunked ? 0 : 400;
}

// What answers a head that breaks the Host rule: 400 for an HTTP/1.1 request without the field
// and for any request with more than one (a proxy in front may route by it), else 0.
int HostProblem(const RequestFields& f, unsigned version) {
  const std::size_t hosts = f.count(bhttp::field::host);
  if (hosts > 1 || (hosts == 0 && version >= 11)) return 400;
  return 0;
}

// The two fields the client address is resolved from, every line of each, as the request's
// Headers would give them.
Headers ForwardingFields(const RequestFields& f) {
  Headers h;
  for (std::string_view name : {"X-Forwarded-For", "X-Real-IP"})
    for (auto [it, end] = f.equal_range(name); it != end; ++it) h.Add(std::string(name), std::string(it->value()));
  return h;
}

}  // namespace

std::string PeerIP(const tcp::socket& s) {
  beast::error_code ec;
  auto ep = s.remote_endpoint(ec);
  if (ec) return {};
  auto a = ep.address();
  if (a.is_v6() && a.to_v6().is_v4_mapped()) a = asio::ip::make_address_v4(asio::ip::v4_mapped, a.to_v6());
  return a.to_string();
}

// Splits the request target into the decoded path and the raw query. False when it is not a
// usable target (no leading "/", a bad escape).
bool SplitTarget(std::string_view target, Request& r) {
  if (target.starts_with("http://") || target.starts_with("https://")) {
    std::size_t scheme_end = target.find("//") + 2;
    std::size_t slash = target.find_first_of("/?", scheme_end);
    target = slash == std::string_view::npos ? std::string_view("/") : target.substr(slash);
    if (target.front() == '?') return false;
  }
  if (target == "*") {
    r.path = "*";
    return true;
  }
  if (target.empty() || target.front() != '/') return false;
  std::size_t q = target.find('?');
  if (q != std::string_view::npos) r.raw_query = std::string(target.substr(q + 1));
  return PercentDecode(target.substr(0, q), r.path, false);
}

void Session::ReadHeader() {
  parser_.reset();
  fields_arena_.release();
  parser_.emplace(std::piecewise_construct, std::make_tuple(),
                  std::make_tuple(std::pmr::polymorphic_allocator<char>(&fields_arena_)));
  // The parser counts in 32 bits: a larger setting is as good as no limit there.
  parser_->header_limit(*Narrow<std::uint32_t>(
      std::min<std::size_t>(Options().header_limit, std::numeric_limits<std::uint32_t>::max())));
  parser_->body_limit(engine_.largest_body_limit);  // the route's own once the target is known
  client_ip_.clear();
  client_key_.clear();
  header_at_.reset();
  // The room a body's pieces took goes while the connection waits for its next request.
  if (buffer_.size() == 0 && buffer_.capacity() > kReadPiece / 4) buffer_.shrink_to_fit();
  header_bytes_ = 0;
  head_checked_ = 0;
  head_line_ = 0;
  head_last_ = 0;
  framing_ = 0;
  Deadline(Options().read_timeout);
  request_deadline_ = deadline_.load();
  if (buffer_.size() == 0) return ReadMore();
  // A pipelined request read with the one before: parsed in a step of its own, so that many of
  // them in one read never nest their chains on one stack.
  asio::post(stream_.get_executor(), [self = shared_from_this()] { self->Guarded([&] { self->Parse(); }); });
}

void Session::ReadMore() {
  // What stays unparsed in the buffer is bounded by the checks of Parse, so the read's own
  // piece size is the only bound needed here. A header comes in pieces the size of the buffer
  // (512 bytes at first), so that an idle connection holds little; a body in pieces of what is
  // left of it, up to kReadPiece: at the buffer's size each 512 bytes of it took a read, a parse
  // and a step of the budget, and a large body cost more than its size.
  std::size_t piece = beast::read_size(buffer_, kReadPiece);
  if (header_at_ && parser_ && !parser_->is_done())
    piece = std::max(piece, static_cast<std::size_t>(
                                std::min<std::uint64_t>(parser_->content_length_remaining().value_or(kReadPiece), kReadPiece)));
  auto space = buffer_.prepare(piece);
  stream_.async_read_some(space, [self = shared_from_this()](beast::error_code ec, std::size_t n) {
    self->Guarded([&] {
      if (ec) return self->OnReadError(ec);
      self->buffer_.commit(n);
      self->Parse();
    });
  });
}

// Hands the parser what the buffer holds. A chunked body's framing between two pieces of data
// (a chunk's size line, or the last one and the trailer) is read within what the header left of
// the header limit: the parser keeps nothing of it until it has the whole, so what it leaves in
// the buffer is held against the body budget like the body itself.
void Session::Parse() {
  const bool in_header = !header_at_;
  const std::size_t header_limit = Options().header_limit;
  while (buffer_.size() > 0 && !parser_->is_done()) {
    beast::error_code ec;
    const std::size_t body_before = in_header ? 0 : parser_->get().body().size();
    std::size_t used = 0;
    if (in_header && HeadHasBareLF()) return Reject(RefusalKind::kMalformed);
    try {
      used = parser_->put(buffer_.data(), ec);
    } catch (const std::length_error& e) {  // a field longer than the fields can hold
      log::Warn("http: a request of {} was refused: {}", client_ip_.empty() ? peer_ip_ : client_ip_, e.what());
      return Reject(RefusalKind::kHeaderTooLarge, header_limit);
    }
    buffer_.consume(used);
    if (in_header) {
      header_bytes_ += used;
    } else if (parser_->get().body().size() > body_before) {
      framing_ = 0;  // one piece a call: data, or framing
    } else if ((framing_ += used) + header_bytes_ > header_limit) {
      return Reject(RefusalKind::kHeaderTooLarge, header_limit);
    }
    if (ec == bhttp::error::need_more) break;
    if (ec) return OnReadError(ec);
    if (in_header && parser_->is_header_done()) return OnHeader();
    if (used == 0) break;
  }
  if (in_header) {
    if (header_bytes_ + buffer_.size() > header_limit) return Reject(RefusalKind::kHeaderTooLarge, header_limit);
    return ReadMore();
  }
  const std::size_t unparsed = parser_->is_done() ? 0 : buffer_.size();
  if (header_bytes_ + framing_ + unparsed > header_limit) return Reject(RefusalKind::kHeaderTooLarge, header_limit);
  auto fit = body_lease_.Resize(parser_->get().body().size() + unparsed);
  if (fit != BodyBudget::Fit::kYes) return RejectShort(fit);
  if (!parser_->is_done()) return ReadBody();
  reading_body_ = false;
  OnRequest();
}

// A line of a head must end in CRLF. The parser refuses one that ends in LF alone when the line is
// whole in its first look, but once a head spans reads it only looks again at "\r\n\r\n", which
// such a head may never send: it held the connection until its read time ended. So every line
// is looked at here as it comes, once, up to the head's empty line, and one ending in LF alone is
// refused at any length.
bool Session::HeadHasBareLF() {
  if (head_checked_ == kHeadEnded) return false;
  const auto data = buffer_.data();
  const char* p = static_cast<const char*>(data.data());
  const std::size_t n = data.size();
  // The parser takes only what was looked at: this offset is within the buffer.
  std::size_t i = head_checked_ - header_bytes_;
  while (i < n) {
    const void* found = std::memchr(p + i, '\n', n - i);
    if (!found) break;
    const std::size_t at = static_cast<std::size_t>(static_cast<const char*>(found) - p);
    const char before = at > 0 ? p[at - 1] : head_last_;
    if (before != '\r') return true;
    const std::size_t line_end = header_bytes_ + at;  // of the head
    if (line_end == head_line_ + 1 && head_line_ > 0) {  // the empty line: the body follows
      head_checked_ = kHeadEnded;
      return false;
    }
    head_line_ = line_end + 1;
    i = at + 1;
  }
  if (n > 0) head_last_ = p[n - 1];
  head_checked_ = header_bytes_ + n;
  return false;
}

// The address the rest of the back end sees as the client's.
std::string Session::ClientOf(const RequestFields& f) const {
  const TrustedProxies& trusted = Options().trusted_proxies;
  if (!trusted.Trusts(peer_ip_)) return peer_ip_;
  return ResolveClientIP(peer_ip_, ForwardingFields(f), trusted);
}

void Session::OnHeader() {
  header_at_ = Clock::now();
  client_ip_ = ClientOf(parser_->get());
  client_key_ = AddressKey(client_ip_);
  if (int status = FramingProblem(parser_->get()))
    return Reject(status == 501 ? RefusalKind::kUnknownCoding : RefusalKind::kMalformed);
  if (HostProblem(parser_->get(), parser_->get().version())) return Reject(RefusalKind::kMalformed);
  if (parser_->is_done()) return OnRequest();
  const auto& msg = parser_->get();
  body_limit_ = engine_.BodyLimitFor(msg.method_string(), msg.target());
  if (auto length = parser_->content_length()) {
    if (*length > body_limit_) return Reject(RefusalKind::kBodyTooLarge, body_limit_);
    // before the client sends it
    if (auto fit = engine_.bodies.Fits(KeyedAddress{client_key_}, *length); fit != BodyBudget::Fit::kYes) return RejectShort(fit);
  }
  parser_->body_limit(body_limit_);
  body_lease_ = BodyBudget::Lease(engine_.bodies, KeyedAddress{client_key_});
  reading_body_ = true;
  auto expect = parser_->get()[bhttp::field::expect];
  if (beast::iequals(expect, "100-continue")) {
    static constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
    asio::async_write(stream_, asio::buffer(kContinue.data(), kContinue.size()),
                      [self = shared_from_this()](beast::error_code ec, std::size_t) {
                        self->Guarded([&] {
                          if (ec) return self->Close();
                          self->StartBody();
                        });
                      });
    return;
  }
  StartBody();
}

void Session::RejectShort(BodyBudget::Fit fit) {
  if (fit == BodyBudget::Fit::kBudgetFull) return Reject(RefusalKind::kBodiesInFlight, engine_.bodies.Budget());
  Reject(RefusalKind::kClientShare, engine_.bodies.Share());
}

// What the header's read brought of the body is parsed first.
void Session::StartBody() {
  if (buffer_.size() > 0) return Parse();
  ReadBody();
}

// The body a piece at a time, each held against the engine's budget as it comes. A body that
// stops arriving is cut after the idle time, so that it cannot hold its bytes for the whole
// request's time.
void Session::ReadBody() {
  Clock::rep idle_end = (Clock::now() + Options().body_idle_timeout).time_since_epoch().count();
  body_idle_ends_ = idle_end < request_deadline_;
  DeadlineAt(std::min(idle_end, request_deadline_));
  ReadMore();
}

void Session::OnReadError(beast::error_code ec) {
  if (stalled_) {
    stalled_ = false;
    auto limit = body_idle_ends_ ? Options().body_idle_timeout : Options().read_timeout;
    Tell(RefusalKind::kBodyStalled, static_cast<std::uint64_t>(std::max<std::int64_t>(0, limit.count())));
    parser_.reset();
    body_lease_.Release();
    return Close();
  }
  if (ec == bhttp::error::header_limit) return Reject(RefusalKind::kHeaderTooLarge, Options().header_limit);
  if (ec == bhttp::error::body_limit) {
    // A declared length past every route's limit fails the header itself.
    const auto& msg = parser_->get();
    return Reject(RefusalKind::kBodyTooLarge,
                  header_at_ ? body_limit_ : engine_.BodyLimitFor(msg.method_string(), msg.target()));
  }
  if (EndedByPeer(ec)) return Close();
  Reject(RefusalKind::kMalformed);
}

// What was read of the request being refused; never its body.
Request Session::SeenRequest() const {
  Request r;
  r.peer_ip = peer_ip_;
  r.client_ip = client_ip_.empty() ? peer_ip_ : client_ip_;
  if (!parser_) return r;
  const auto& msg = parser_->get();
  if (client_ip_.empty()) r.client_ip = ClientOf(msg);  // a header that failed: as far as it was read
  r.method = std::string(msg.method_string());
  r.target = std::string(msg.target());
  if (!SplitTarget(r.target, r)) r.path.clear(), r.raw_query.clear();
  for (const auto& f : msg) r.headers.Add(std::string(f.name_string()), std::string(f.value()));
  return r;
}

// Tells the refusal handler; its answer, when it gives one.
std::optional<RefusalAnswer> Session::Tell(RefusalKind kind, std::uint64_t limit) {
  if (!Options().on_refusal) return std::nullopt;
  Request seen = SeenRequest();
  std::optional<std::uint64_t> length;
  if (parser_) {  // as declared, also by a header the parser refused
    std::string_view text = parser_->get()[bhttp::field::content_length];
    std::uint64_t n = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    if (!text.empty() && ec == std::errc() && end == text.data() + text.size()) length = n;
  }
  return TellWith(kind, limit, seen, length);
}

std::optional<RefusalAnswer> Session::TellWith(RefusalKind kind, std::uint64_t limit, const Request& seen,
                                      std::optional<std::uint64_t> length) {
  auto elapsed = header_at_ ? std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - *header_at_)
                            : std::chrono::nanoseconds(0);
  try {
    return Options().on_refusal(Refusal{kind, RefusalStatus(kind), limit, seen, length, elapsed});
  } catch (const std::exception& e) {
    // The request, and a fault's text about it, may carry a login token.
    std::string method, path, fault;
    log::Error("http: the refusal handler of {} {} failed: {}", MaskTokens(seen.method, method),
               MaskTokens(seen.path, path), MaskTokens(e.what(), fault));
  }
  return std::nullopt;
}

// Answers a request that cannot be read and ends the connection.
void Session::Reject(RefusalKind kind, std::uint64_t limit) {
  reading_body_ = false;
  const int status = RefusalStatus(kind);
  std::optional<RefusalAnswer> answer = Tell(kind, limit);
  parser_.reset();
  body_lease_.Release();
  bhttp::response<bhttp::string_body> res{static_cast<bhttp::status>(status), 11,
                                          answer ? std::move(answer->body) : std::string(StatusText(status))};
  res.set(bhttp::field::content_type, answer ? answer->content_type : "text/plain; charset=utf-8");
  res.set(bhttp::field::date, HttpDate());
  if (status == 503) res.set(bhttp::field::retry_after, "1");
  res.keep_alive(false);
  res.prepare_payload();
  Deadline(Options().write_idle_timeout);
  beast::async_write(stream_, bhttp::message_generator(std::move(res)),
                     [self = shared_from_this()](beast::error_code ec, std::size_t) {
                       self->Guarded([&] {
                         if (ec) return self->Close();
                         self->Linger();
                       });
                     });
}

// Stops sending and reads what the client still sends for a moment, so that closing with
// unread input does not reset the connection before the client has read the answer.
void Session::Linger() {
  beast::error_code ec;
  stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
  Deadline(std::chrono::seconds(1));
  Drain();
}

void Session::Drain() {
  static constexpr std::size_t kMaxDrain = 64 * 1024 * 1024;
  if (!scratch_) scratch_ = std::make_unique<std::array<char, 16384>>();
  stream_.async_read_some(asio::buffer(*scratch_), [self = shared_from_this()](beast::error_code ec, std::size_t n) {
    self->Guarded([&] {
      self->drained_ += n;
      if (ec || self->drained_ > kMaxDrain) return self->Close();
      self->Drain();
    });
  });
}

void Session::Shutdown() {
  beast::error_code ec;
  stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
  Close();
}

void Session::Failed(std::string_view what) noexcept {
  try {
    log::Error("http: a connection of {} failed and was closed: {}", client_ip_.empty() ? peer_ip_ : client_ip_,
               what);
  } catch (...) {  // the log's own fault must not end the process either
  }
  reading_body_ = false;
  Close();
}

void Session::Close() {
  stopped_ = true;
  beast::error_code ec;
  stream_.socket().close(ec);
}

}  // namespace plindor::http
