/*
 * Speaks HTTP/1.1 to a Docker engine by hand over a socket that libcurl connects. An address is
 * parsed into an Endpoint, Dial turns that into a Connection, Request builds the text to send, and
 * ReadHead and ReadBody take the answer apart. Call runs this path for list and exec creation,
 * while ExecStartAttached stops after the head and hands the open socket to an AttachedStream.
 * Both first take a place in the engine's bound, fix one deadline, and negotiate the API version,
 * because Path depends on the negotiated result. The place lives as long as the request or the
 * stream it covers.
 */
#include "plindor/docker/engine.hpp"

#include "plindor/platform/narrow.hpp"

#include <boost/json.hpp>
#include <curl/curl.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <poll.h>

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <optional>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <mutex>

namespace plindor::docker {

namespace {

// Guards the process-wide setup in Dial, so clients on several threads run it once between them.
std::once_flag g_curl_init;

// The size check comes first because std::equal reads as many characters from b as a has. The
// casts keep bytes above 127 from reaching tolower as negative values, which is undefined
// behaviour.
bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// Returns a view into the caller's text, so the result must not outlive it. A trailing '\r' goes
// too, but a newline stays.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

std::string TlsConfigError(const std::string& what) { return "failed to create tls config: " + what; }

// Reads a PEM file the way the engine's client would at creation, so a bad file fails early.
Result<void> CheckPem(const std::string& path, bool key) {
  // The files are opened here just to be checked; Dial later gives libcurl the same paths, so they
  // must stay readable after the client is created.
  FILE* f = std::fopen(path.c_str(), "r");
  if (!f) return Fail(TlsConfigError("could not read " + path));
  bool ok;
  if (key) {
    EVP_PKEY* k = PEM_read_PrivateKey(f, nullptr, nullptr, nullptr);
    ok = k != nullptr;
    EVP_PKEY_free(k);
  } else {
    // Parses the first certificate in the file and stops there, so later ones in a CA bundle are
    // not looked at.
    X509* c = PEM_read_X509(f, nullptr, nullptr, nullptr);
    ok = c != nullptr;
    X509_free(c);
  }
  std::fclose(f);
  if (!ok) return Fail(TlsConfigError("could not parse " + path));
  return {};
}

// Prefers the "message" member of a JSON object, then the trimmed body, then the bare status. For
// example, {"message":"no such exec"} ends in "no such exec", a plain-text body is quoted as it
// came, and an empty body with status 500 ends in "status 500".
std::string DaemonError(int status, const std::string& body) {
  std::string message;
  boost::system::error_code ec;
  auto v = boost::json::parse(body, ec);
  if (!ec && v.is_object())
    if (auto* m = v.as_object().if_contains("message"); m && m->is_string()) message = m->as_string().c_str();
  if (message.empty()) message = Trim(body).empty() ? "status " + std::to_string(status) : std::string(Trim(body));
  return "Error response from daemon: " + message;
}

}  // namespace

// One TCP or unix-socket connection, through TLS when asked, driven by hand over libcurl's
// connect-only mode so the same socket can be handed over after an upgrade.
class Connection {
 public:
  using Clock = std::chrono::steady_clock;
  // where: the engine as the errors name it.
  Connection(CURL* h, std::string where) : h_(h), where_(std::move(where)) {}
  // Cleaning up the handle also closes its socket, so dropping the Connection is what ends the
  // exchange with the engine.
  ~Connection() {
    if (h_) curl_easy_cleanup(h_);
  }
  // The handle has one owner; a copy would clean it up a second time.
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // A short call: everything from here on must be done within `limit`.
  void Within(std::chrono::milliseconds limit) {
    deadline_ = Clock::now() + limit;
    limit_ = limit;
    // Wait looks at idle_ before deadline_, so it has to be cleared for the new deadline to count.
    idle_.reset();
  }
  // A stream: each piece may take up to `limit` after the one before, however long it runs.
  void IdleUpTo(std::chrono::milliseconds limit) {
    idle_ = limit;
    limit_ = limit;
  }

  // curl_easy_send may take only part of the data. Each pass drops the n bytes taken and goes on
  // with the rest, waiting for the socket to become writable when libcurl says it would block.
  Result<void> Send(std::string_view data) {
    while (!data.empty()) {
      size_t n = 0;
      CURLcode rc = curl_easy_send(h_, data.data(), data.size(), &n);
      if (rc == CURLE_AGAIN) {
        if (auto w = Wait(POLLOUT); !w) return w;
        continue;
      }
      if (rc != CURLE_OK) return Fail(std::string("docker: send: ") + curl_easy_strerror(rc));
      data.remove_prefix(n);
    }
    return {};
  }

  // Appends what arrives; false at the end of the stream.
  Result<bool> Recv(std::string& out) {
    char buf[16384];
    for (;;) {
      size_t n = 0;
      // Reads before it polls: the TLS layer may already hold decrypted bytes, and poll on the
      // socket would not report those.
      CURLcode rc = curl_easy_recv(h_, buf, sizeof buf, &n);
      if (rc == CURLE_AGAIN) {
        if (auto w = Wait(POLLIN); !w) return std::unexpected(w.error());
        continue;
      }
      if (rc != CURLE_OK) return Fail(std::string("docker: receive: ") + curl_easy_strerror(rc));
      // CURLE_OK with zero bytes means the peer has closed its side. Callers decide whether that
      // is a normal end or an answer cut short.
      if (n == 0) return false;
      out.append(buf, n);
      return true;
    }
  }

 private:
  // Blocks until the socket is ready for `events` or time runs out. Readiness includes error and
  // hang-up conditions, which count as success here and surface in the next send or receive.
  Result<void> Wait(short events) {
    curl_socket_t fd = CURL_SOCKET_BAD;
    curl_easy_getinfo(h_, CURLINFO_ACTIVESOCKET, &fd);
    if (fd == CURL_SOCKET_BAD) return Fail("docker: connection closed");
    // In idle mode the full pause is granted anew at each wait; otherwise it is what remains until
    // the deadline. Rounding up turns 0.4 ms left into 1 ms instead of 0, which would be reported
    // as a time-out too early.
    std::chrono::milliseconds wait = idle_ ? *idle_
                                           : std::chrono::ceil<std::chrono::milliseconds>(deadline_ - Clock::now());
    if (wait.count() <= 0) return Silent();
    pollfd p{fd, events, 0};
    int r;
    do {
      // poll takes an int, so a longer wait is capped at INT32_MAX milliseconds before narrowing,
      // which keeps the conversion from failing.
      r = ::poll(&p, 1, *Narrow<int>(std::min<std::chrono::milliseconds::rep>(wait.count(), INT32_MAX)));
    } while (r < 0 && errno == EINTR && (idle_ || Clock::now() < deadline_));
    if (r == 0 || (r < 0 && errno == EINTR)) return Silent();
    if (r < 0) return Fail("docker: poll failed");
    return {};
  }

  // Words the time-out for the mode in force. limit_ serves this message alone: 1500 ms reads as
  // 1.5s, and after Dial it may be less than the configured call time because earlier steps used
  // some up.
  Result<void> Silent() const {
    double seconds = static_cast<double>(limit_.count()) / 1000.0;
    return Fail(idle_ ? fmt::format("docker: the engine at {} sent nothing for {}s", where_, seconds)
                      : fmt::format("docker: the engine at {} gave no answer within {}s", where_, seconds));
  }

  CURL* h_;
  std::string where_;
  Clock::time_point deadline_ = Clock::now();
  // Set for a stream, empty for a short call; this is what selects the mode in Wait.
  std::optional<std::chrono::milliseconds> idle_;
  std::chrono::milliseconds limit_{0};
};

namespace {

struct Head {
  int status = 0;
  bool chunked = false;
  // -1 means no Content-Length was read, and ReadBody then reads until the engine closes unless
  // the body is chunked.
  long long length = -1;
  // A read can run past the blank line, so these are the first bytes of the body or of the stream
  // and must be consumed before more is received.
  std::string rest;  // bytes after the head
  std::string raw;   // the header lines
};

// Receives until the blank line that ends the head, then reads the status and the two headers that
// decide how the body is framed. The search covers the whole buffer after each read, so an end
// marker split between two reads is still found.
Result<Head> ReadHead(Connection& c) {
  std::string buf;
  size_t end;
  while ((end = buf.find("\r\n\r\n")) == std::string::npos) {
    auto more = c.Recv(buf);
    if (!more) return std::unexpected(more.error());
    if (!*more) return Fail("docker: the engine closed the connection before answering");
  }
  Head h;
  std::string_view head(buf.data(), end);
  size_t line_end = head.find("\r\n");
  std::string_view first = head.substr(0, line_end);
  auto sp = first.find(' ');
  if (!first.starts_with("HTTP/1.") || sp == std::string_view::npos) return Fail("docker: malformed answer");
  // In "HTTP/1.1 200 OK" the first space is at 8, so the three characters from 9 on give 200.
  auto code = first.substr(sp + 1, 3);
  if (std::from_chars(code.data(), code.data() + code.size(), h.status).ec != std::errc{})
    return Fail("docker: malformed status line");
  size_t pos = line_end == std::string_view::npos ? head.size() : line_end + 2;
  while (pos < head.size()) {
    size_t e = head.find("\r\n", pos);
    if (e == std::string_view::npos) e = head.size();
    std::string_view line = head.substr(pos, e - pos);
    pos = e + 2;
    auto colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    auto name = Trim(line.substr(0, colon));
    auto value = Trim(line.substr(colon + 1));
    if (EqualsIgnoreCase(name, "Content-Length")) {
      long long n = -1;
      std::from_chars(value.data(), value.data() + value.size(), n);
      h.length = n;
    } else if (EqualsIgnoreCase(name, "Transfer-Encoding") && value.find("chunked") != std::string_view::npos) {
      h.chunked = true;
    }
  }
  h.raw = std::string(head);
  // Skips the four bytes of "\r\n\r\n" itself.
  h.rest = buf.substr(end + 4);
  return h;
}

// The value of one header in the head text, for the few the client reads.
std::string HeaderValue(std::string_view raw, std::string_view name) {
  size_t pos = 0;
  while (pos < raw.size()) {
    size_t e = raw.find("\r\n", pos);
    if (e == std::string_view::npos) e = raw.size();
    auto line = raw.substr(pos, e - pos);
    pos = e + 2;
    auto colon = line.find(':');
    if (colon != std::string_view::npos && EqualsIgnoreCase(Trim(line.substr(0, colon)), name))
      return std::string(Trim(line.substr(colon + 1)));
  }
  return {};
}

// Picks the framing in order: chunked, then Content-Length, then everything until the connection
// closes. Chunked comes first because HTTP/1.1 lets it override a length. It moves h.rest away, so
// it can be called once per head.
Result<std::string> ReadBody(Connection& c, Head& h) {
  std::string data = std::move(h.rest);
  if (h.chunked) {
    std::string body;
    size_t pos = 0;
    // `pos` marks the next unread byte of `data`. With "5\r\nhello\r\n0\r\n\r\n" the size line
    // ends at 1, the chunk starts at 3, five bytes are copied, and pos moves to 10, where the size
    // 0 ends the body.
    for (;;) {
      size_t e;
      while ((e = data.find("\r\n", pos)) == std::string::npos) {
        auto more = c.Recv(data);
        if (!more) return std::unexpected(more.error());
        if (!*more) return Fail("docker: answer cut short");
      }
      unsigned long long size = 0;
      std::from_chars(data.data() + pos, data.data() + e, size, 16);
      pos = e + 2;
      if (size == 0) return body;
      // The extra 2 is the line break after the chunk's bytes; waiting for it keeps pos inside the
      // buffer for the next size line.
      while (data.size() < pos + size + 2) {
        auto more = c.Recv(data);
        if (!more) return std::unexpected(more.error());
        if (!*more) return Fail("docker: answer cut short");
      }
      body.append(data, pos, size);
      pos += size + 2;
    }
  }
  if (h.length >= 0) {
    while (data.size() < static_cast<size_t>(h.length)) {
      auto more = c.Recv(data);
      if (!more) return std::unexpected(more.error());
      if (!*more) return Fail("docker: answer cut short");
    }
    // Bytes received beyond the stated length are not part of the body.
    data.resize(static_cast<size_t>(h.length));
    return data;
  }
  for (;;) {
    auto more = c.Recv(data);
    if (!more) return std::unexpected(more.error());
    if (!*more) return data;
  }
}

std::string Request(std::string_view method, const std::string& path, std::string_view body, bool upgrade) {
  std::string r;
  r.append(method).append(" ").append(path).append(" HTTP/1.1\r\nHost: docker\r\nUser-Agent: plindor\r\n");
  if (upgrade) {
    r += "Connection: Upgrade\r\nUpgrade: tcp\r\n";
  } else {
    // Asks the engine to close after answering, which is what ends a body that has neither a
    // length nor chunks.
    r += "Connection: close\r\n";
  }
  // A POST without a body still states a length of 0, so the engine does not have to guess whether
  // one follows.
  if (!body.empty() || method == "POST") {
    r += "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
  }
  r += "\r\n";
  r.append(body);
  return r;
}

}  // namespace

Result<Endpoint> ParseDockerAddr(std::string_view addr) {
  auto sep = addr.find("://");
  if (sep == std::string_view::npos) return Fail("unable to parse docker host `" + std::string(addr) + "`");
  std::string_view scheme = addr.substr(0, sep), rest = addr.substr(sep + 3);
  Endpoint e;
  if (scheme == "unix") {
    if (rest.empty()) return Fail("unable to parse docker host `" + std::string(addr) + "`");
    e.unix_socket = true;
    e.socket = rest;
    return e;
  }
  if (scheme != "tcp" && scheme != "http" && scheme != "https")
    return Fail("protocol not available: " + std::string(scheme));
  auto slash = rest.find('/');
  std::string_view hostport = rest.substr(0, slash);
  if (slash != std::string_view::npos) {
    std::string_view base = rest.substr(slash);
    while (base.ends_with('/')) base.remove_suffix(1);
    e.base_path = base;
  }
  std::string_view host, port;
  if (hostport.starts_with('[')) {
    auto close = hostport.find(']');
    if (close == std::string_view::npos) return Fail("unable to parse docker host `" + std::string(addr) + "`");
    host = hostport.substr(1, close - 1);
    if (hostport.size() > close + 1 && hostport[close + 1] == ':') port = hostport.substr(close + 2);
  } else {
    // Without a colon, rfind gives npos: the host becomes the whole text, the port stays empty,
    // and the check below rejects it.
    auto colon = hostport.rfind(':');
    host = hostport.substr(0, colon);
    if (colon != std::string_view::npos) port = hostport.substr(colon + 1);
  }
  if (host.empty() || port.empty() ||
      !std::all_of(port.begin(), port.end(), [](char ch) { return std::isdigit(static_cast<unsigned char>(ch)); }))
    return Fail("unable to parse docker host `" + std::string(addr) + "`");
  e.host = host;
  e.port = port;
  return e;
}

// Compares major and minor as numbers, so "1.9" comes before "1.43", which a text comparison would
// get wrong. A part that does not parse stays 0.
bool VersionLess(std::string_view a, std::string_view b) {
  auto parts = [](std::string_view v) {
    int major = 0, minor = 0;
    auto dot = v.find('.');
    std::from_chars(v.data(), v.data() + std::min(dot, v.size()), major);
    if (dot != std::string_view::npos) std::from_chars(v.data() + dot + 1, v.data() + v.size(), minor);
    return std::pair{major, minor};
  };
  return parts(a) < parts(b);
}

AttachedStream::AttachedStream(std::unique_ptr<Connection> conn, std::string pending, tasks::PeerBound::Place place)
    : conn_(std::move(conn)), pending_(std::move(pending)), place_(std::move(place)) {}
// The destructor and moves are defined here, where Connection is a complete type; the header only
// declares it, and unique_ptr needs the full type to delete it.
AttachedStream::~AttachedStream() = default;
AttachedStream::AttachedStream(AttachedStream&&) noexcept = default;
AttachedStream& AttachedStream::operator=(AttachedStream&&) noexcept = default;

Result<std::string> AttachedStream::ReadAll() {
  // The bytes that came in with the response head precede whatever is still on the socket.
  std::string out = std::move(pending_);
  pending_.clear();
  if (!conn_) return out;
  for (;;) {
    auto more = conn_->Recv(out);
    if (!more) {
      // On failure the output gathered so far is dropped, and the connection and place are given
      // up at once.
      Close();
      return std::unexpected(more.error());
    }
    if (!*more) break;
  }
  Close();
  return out;
}

void AttachedStream::Close() {
  // The connection goes first, so the place is not freed for another chain while this socket is
  // still open. Calling it again does no harm.
  conn_.reset();
  place_ = {};
}

Result<EngineClient> EngineClient::Plain(std::string_view addr, Deadlines deadlines, tasks::PeerBounds* hosts) {
  auto e = ParseDockerAddr(addr);
  if (!e) return std::unexpected(e.error());
  return EngineClient(std::move(*e), false, {}, deadlines, hosts);
}

Result<EngineClient> EngineClient::Tls(std::string_view addr, TlsConfig tls, Deadlines deadlines,
                                       tasks::PeerBounds* hosts) {
  auto e = ParseDockerAddr(addr);
  if (!e) return std::unexpected(e.error());
  if (auto r = CheckPem(tls.ca_file, false); !r) return std::unexpected(r.error());
  // Naming either file requires both: the missing one has an empty path, which cannot be opened
  // and so fails the check.
  if (!tls.cert_file.empty() || !tls.key_file.empty()) {
    if (auto r = CheckPem(tls.cert_file, false); !r) return std::unexpected(r.error());
    if (auto r = CheckPem(tls.key_file, true); !r) return std::unexpected(r.error());
  }
  return EngineClient(std::move(*e), true, std::move(tls), deadlines, hosts);
}

// Puts back the brackets that parsing removed, so "::1" and "2376" give "[::1]:2376". Dial builds
// its URL from this text, where a bare IPv6 address would be ambiguous.
std::string EngineClient::Where() const {
  if (endpoint_.unix_socket) return "unix://" + endpoint_.socket;
  bool v6 = endpoint_.host.find(':') != std::string::npos;
  return (v6 ? "[" + endpoint_.host + "]" : endpoint_.host) + ":" + endpoint_.port;
}

Result<tasks::PeerBound::Place> EngineClient::Enter() const {
  std::string where = Where();
  // The key comes from the address without its base path, so clients of one engine that share a
  // PeerBounds also share its bound.
  return (hosts_ ? *hosts_ : tasks::HostBounds()).Enter("docker://" + where, "Docker " + where);
}

// Connects, with the TLS handshake if asked, and returns a Connection whose short-call deadline is
// already running. No HTTP has been sent at that point.
Result<std::unique_ptr<Connection>> EngineClient::Dial(Clock::time_point deadline) const {
  std::call_once(g_curl_init, [] {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    // Writing to a socket the engine has closed would otherwise raise SIGPIPE and end the process.
    // This setting applies to the whole process, not just to this client.
    std::signal(SIGPIPE, SIG_IGN);
  });
  CURL* h = curl_easy_init();
  if (!h) return Fail("docker: cannot create a transfer handle");
  std::string url;
  std::string where = Where();
  if (endpoint_.unix_socket) {
    curl_easy_setopt(h, CURLOPT_UNIX_SOCKET_PATH, endpoint_.socket.c_str());
    // The host in this URL is a placeholder for the unix socket, though with TLS it is also the
    // name the certificate is checked against.
    url = std::string(tls_ ? "https" : "http") + "://localhost/";
  } else {
    url = std::string(tls_ ? "https" : "http") + "://" + where + "/";
  }
  // The handle gets its owner before anything can fail, so the error return below releases it too.
  auto conn = std::make_unique<Connection>(h, where);
  // What is left of the call, at least a moment: a deadline already past ends it at the first wait.
  auto left = [&] {
    // The floor of 1 ms matters for the connect time-out as well: libcurl reads 0 as its own long
    // default.
    return std::max(std::chrono::milliseconds(1),
                    std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()));
  };
  char errbuf[CURL_ERROR_SIZE] = {0};
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  // Makes curl_easy_perform stop once connected, leaving the socket to curl_easy_send and
  // curl_easy_recv.
  curl_easy_setopt(h, CURLOPT_CONNECT_ONLY, 1L);
  curl_easy_setopt(h, CURLOPT_PROXY, "");
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(std::min(deadlines_.connect, left()).count()));
  curl_easy_setopt(h, CURLOPT_TCP_KEEPALIVE, 1L);
  curl_easy_setopt(h, CURLOPT_TCP_KEEPIDLE, 30L);
  curl_easy_setopt(h, CURLOPT_TCP_KEEPINTVL, 30L);
  if (tls_) {
    curl_easy_setopt(h, CURLOPT_SSLVERSION, CURL_SSLVERSION_TLSv1_2);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    // The CA file alone: no system trust roots.
    curl_easy_setopt(h, CURLOPT_CAINFO, files_.ca_file.c_str());
    curl_easy_setopt(h, CURLOPT_CAPATH, nullptr);
    if (!files_.cert_file.empty()) {
      curl_easy_setopt(h, CURLOPT_SSLCERT, files_.cert_file.c_str());
      curl_easy_setopt(h, CURLOPT_SSLKEY, files_.key_file.c_str());
    }
  }
  CURLcode rc = curl_easy_perform(h);
  // errbuf lives on this stack frame while the handle lives on in the Connection, so libcurl must
  // let go of it before the return.
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, nullptr);
  if (rc != CURLE_OK)
    return Fail("Cannot connect to the Docker daemon at " + url + ": " + (errbuf[0] ? errbuf : curl_easy_strerror(rc)));
  conn->Within(std::min(deadlines_.call, left()));
  return conn;
}

// Builds base path, version, then path: "/base", "1.51" and "/exec" give "/base/v1.51/exec". Call
// it after Negotiate, since version_ is empty until then.
std::string EngineClient::Path(std::string_view p) const {
  std::string out = endpoint_.base_path;
  if (!version_.empty()) out += "/v" + version_;
  out.append(p);
  return out;
}

// Pings the engine over a connection of its own and keeps the outcome for later calls. A failure
// leaves negotiated_ false, so the next call tries again.
Result<void> EngineClient::Negotiate(Clock::time_point deadline) {
  if (negotiated_) return {};
  auto conn = Dial(deadline);
  if (!conn) return std::unexpected(conn.error());
  if (auto s = (*conn)->Send(Request("GET", endpoint_.base_path + "/_ping", {}, false)); !s) return s;
  auto head = ReadHead(**conn);
  if (!head) return std::unexpected(head.error());
  // An engine older than this client gets its own version; one that names none, unversioned paths.
  std::string server = HeaderValue(head->raw, "Api-Version");
  // Takes the lower of the two versions: an engine at "1.41" gives "1.41", one at "1.52" gives
  // "1.51".
  version_ = server.empty() ? "" : VersionLess(server, kMaxVersion) ? server : std::string(kMaxVersion);
  negotiated_ = true;
  return {};
}

// `place` is held until the answer has been read in full, and the one deadline covers both
// negotiation and request. An HTTP error status is still an Answer; the callers turn it into an
// error.
Result<EngineClient::Answer> EngineClient::Call(std::string_view method, std::string_view path, std::string_view body) {
  auto place = Enter();
  if (!place) return std::unexpected(place.error());
  const Clock::time_point deadline = CallDeadline();
  if (auto n = Negotiate(deadline); !n) return std::unexpected(n.error());
  auto conn = Dial(deadline);
  if (!conn) return std::unexpected(conn.error());
  if (auto s = (*conn)->Send(Request(method, Path(path), body, false)); !s) return std::unexpected(s.error());
  auto head = ReadHead(**conn);
  if (!head) return std::unexpected(head.error());
  auto b = ReadBody(**conn, *head);
  if (!b) return std::unexpected(b.error());
  return Answer{head->status, std::move(*b)};
}

Result<std::vector<Container>> EngineClient::ContainerList() {
  auto a = Call("GET", "/containers/json?all=1", {});
  if (!a) return std::unexpected(a.error());
  if (a->status != 200) return Fail(DaemonError(a->status, a->body));
  boost::system::error_code ec;
  auto v = boost::json::parse(a->body, ec);
  if (ec || !v.is_array()) return Fail("docker: the container list is no JSON array");
  std::vector<Container> out;
  // Elements that are not objects are passed over, and a missing or mistyped field stays empty
  // instead of failing the whole list.
  for (const auto& item : v.as_array()) {
    if (!item.is_object()) continue;
    const auto& o = item.as_object();
    Container c;
    if (auto* id = o.if_contains("Id"); id && id->is_string()) c.id = id->as_string().c_str();
    if (auto* st = o.if_contains("State"); st && st->is_string()) c.state = st->as_string().c_str();
    if (auto* names = o.if_contains("Names"); names && names->is_array())
      for (const auto& n : names->as_array())
        if (n.is_string()) c.names.emplace_back(n.as_string().c_str());
    out.push_back(std::move(c));
  }
  return out;
}

Result<std::string> EngineClient::ExecCreate(const std::string& container, const ExecConfig& config) {
  boost::json::array cmd;
  for (const auto& w : config.cmd) cmd.emplace_back(w);
  boost::json::object body{{"AttachStdin", config.attach_stdin},
                           {"AttachStdout", config.attach_stdout},
                           {"AttachStderr", config.attach_stderr},
                           {"Tty", false},
                           {"Cmd", std::move(cmd)}};
  std::string escaped;
  // Percent-encodes the container name so it stays a single path segment: "a/b" becomes "a%2Fb".
  // Iterating as unsigned char keeps high bytes at two hex digits, which with '%' and the
  // terminator fill hex exactly.
  for (unsigned char ch : container) {
    if (std::isalnum(ch) || ch == '-' || ch == '_' || ch == '.') {
      escaped.push_back(static_cast<char>(ch));
    } else {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", ch);
      escaped += hex;
    }
  }
  auto a = Call("POST", "/containers/" + escaped + "/exec", boost::json::serialize(body));
  if (!a) return std::unexpected(a.error());
  if (a->status != 201 && a->status != 200) return Fail(DaemonError(a->status, a->body));
  boost::system::error_code ec;
  auto v = boost::json::parse(a->body, ec);
  if (!ec && v.is_object())
    if (auto* id = v.as_object().if_contains("Id"); id && id->is_string()) return std::string(id->as_string().c_str());
  return Fail("docker: exec creation answered no id");
}

// Starts the exec and keeps the connection open for its output. The call deadline holds until the
// response head is in; after that the stream's idle limit replaces it, since a script may run far
// longer than a short call.
Result<AttachedStream> EngineClient::ExecStartAttached(const std::string& exec_id) {
  auto place = Enter();
  if (!place) return std::unexpected(place.error());
  const Clock::time_point deadline = CallDeadline();
  if (auto n = Negotiate(deadline); !n) return std::unexpected(n.error());
  auto conn = Dial(deadline);
  if (!conn) return std::unexpected(conn.error());
  std::string body = R"({"Detach":false,"Tty":false})";
  if (auto s = (*conn)->Send(Request("POST", Path("/exec/" + exec_id + "/start"), body, true)); !s)
    return std::unexpected(s.error());
  auto head = ReadHead(**conn);
  if (!head) return std::unexpected(head.error());
  // The engine may confirm the upgrade with 101 or answer 200 and stream on the same connection;
  // both are followed by output.
  if (head->status != 101 && head->status != 200) {
    auto b = ReadBody(**conn, *head);
    // If the error body cannot be read, the status alone still makes a message.
    return Fail(DaemonError(head->status, b ? *b : std::string()));
  }
  (*conn)->IdleUpTo(deadlines_.stream);
  // head->rest may already hold the start of the output, and the place moves along so that the
  // engine counts as in use until the stream is closed.
  return AttachedStream(std::move(*conn), std::move(head->rest), std::move(*place));
}

}  // namespace plindor::docker
