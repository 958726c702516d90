/*
 * Serves HTTP/1.1 from a handler on a loopback port or unix socket, with optional TLS, and records
 * what it was asked. The server passes each connection to Serve, which loops: ReadRequest parses,
 * the request is recorded, the handler picks a Reply, and Render turns it into bytes. Replies that
 * hang, stream or are cut short end the loop and so the keep-alive. The mutex guards only the
 * recorded requests; the handler and TLS context are set before the server starts.
 */
#include "tests/support/http_double.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <cstdio>
#include <chrono>
#include <cstdlib>

namespace testsupport {

namespace {

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           // The casts matter: tolower is undefined for negative values, which a plain char above
           // 127 can have.
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// Reads and writes one connection, through TLS when ssl is set.
struct Conn {
  int fd;
  SSL* ssl = nullptr;
  std::string buffer;

  bool Fill() {
    char chunk[16384];
    // Blocks until some bytes arrive; an end of input and an error both come back as false.
    int n = ssl ? SSL_read(ssl, chunk, sizeof chunk) : static_cast<int>(::recv(fd, chunk, sizeof chunk, 0));
    if (n <= 0) return false;
    buffer.append(chunk, static_cast<size_t>(n));
    return true;
  }
  bool Write(const std::string& data) {
    size_t off = 0;
    while (off < data.size()) {
      int n = ssl ? SSL_write(ssl, data.data() + off, static_cast<int>(data.size() - off))
                  : static_cast<int>(::send(fd, data.data() + off, data.size() - off, MSG_NOSIGNAL));
      if (n <= 0) return false;
      off += static_cast<size_t>(n);
    }
    return true;
  }
};

bool ReadRequest(Conn& c, RecordedRequest& r) {
  size_t end;
  while ((end = c.buffer.find("\r\n\r\n")) == std::string::npos)
    if (!c.Fill()) return false;
  std::string head = c.buffer.substr(0, end);
  c.buffer.erase(0, end + 4);
  size_t line_end = head.find("\r\n");
  std::string first = head.substr(0, line_end);
  // The first and last space bound the target. In "GET /a?b=1 HTTP/1.1" they are at 3 and 10,
  // giving "/a?b=1", then path "/a" and query "b=1". A line with fewer than two spaces ends the
  // connection.
  size_t sp1 = first.find(' '), sp2 = first.rfind(' ');
  if (sp1 == std::string::npos || sp2 <= sp1) return false;
  r.method = first.substr(0, sp1);
  r.target = first.substr(sp1 + 1, sp2 - sp1 - 1);
  size_t q = r.target.find('?');
  r.path = r.target.substr(0, q);
  r.query = q == std::string::npos ? "" : r.target.substr(q + 1);
  size_t pos = line_end == std::string::npos ? head.size() : line_end + 2;
  size_t length = 0;
  while (pos < head.size()) {
    size_t e = head.find("\r\n", pos);
    if (e == std::string::npos) e = head.size();
    std::string line = head.substr(pos, e - pos);
    pos = e + 2;
    size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string name = line.substr(0, colon), value = line.substr(colon + 1);
    while (!value.empty() && value.front() == ' ') value.erase(0, 1);
    // Only this header sets the body's length; a request without it is recorded with an empty
    // body.
    if (EqualsIgnoreCase(name, "content-length")) length = std::strtoul(value.c_str(), nullptr, 10);
    r.headers.emplace_back(std::move(name), std::move(value));
  }
  while (c.buffer.size() < length)
    if (!c.Fill()) return false;
  r.body = c.buffer.substr(0, length);
  // Bytes past the body stay in the buffer as the start of the next request on this connection.
  c.buffer.erase(0, length);
  return true;
}

std::string Render(const Reply& reply, bool head) {
  std::string out = "HTTP/1.1 " + std::to_string(reply.status) + " " + reply.reason + "\r\n";
  bool has_type = false;
  for (const auto& [k, v] : reply.headers) {
    out += k + ": " + v + "\r\n";
    has_type = has_type || EqualsIgnoreCase(k, "content-type");
  }
  if (!has_type) out += "Content-Type: application/json\r\n";
  // The length is added here, so a handler must not put its own in the headers. An answer to HEAD
  // announces the full length but carries no body.
  out += "Content-Length: " + std::to_string(reply.body.size()) + "\r\n\r\n";
  if (!head) out += reply.body;
  return out;
}

}  // namespace

std::string RecordedRequest::Header(std::string_view name) const {
  for (const auto& [k, v] : headers)
    if (EqualsIgnoreCase(k, name)) return v;
  return {};
}

HttpDouble::HttpDouble(Handler handler, std::optional<TlsFiles> tls, std::string unix_path)
    : handler_(std::move(handler)), unix_path_(std::move(unix_path)) {
  std::signal(SIGPIPE, SIG_IGN);  // SSL_write to a client that hung up must not end the test
  if (tls) {
    SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
    // A double that can't start aborts the test process at once, here and for a failed bind,
    // rather than failing later in a less clear way.
    if (!ctx || SSL_CTX_use_certificate_chain_file(ctx, tls->cert_file.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(ctx, tls->key_file.c_str(), SSL_FILETYPE_PEM) != 1) {
      std::fprintf(stderr, "HttpDouble: cannot load the TLS files\n");
      std::abort();
    }
    if (!tls->client_ca_file.empty()) {
      if (SSL_CTX_load_verify_locations(ctx, tls->client_ca_file.c_str(), nullptr) != 1) std::abort();
      // Asking for a certificate alone would still let in a client that sends none; the second
      // flag makes the handshake fail then.
      SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT, nullptr);
    }
    ssl_ctx_ = ctx;
  }
  int listen_fd = -1;
  if (!unix_path_.empty()) {
    listen_fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un ua{};
    ua.sun_family = AF_UNIX;
    std::snprintf(ua.sun_path, sizeof ua.sun_path, "%s", unix_path_.c_str());
    ::unlink(unix_path_.c_str());
    // The unlink comes first because bind fails when a socket file from an earlier run still
    // exists.
    if (::bind(listen_fd, reinterpret_cast<sockaddr*>(&ua), sizeof ua) != 0 || ::listen(listen_fd, 64) != 0) {
      std::perror("HttpDouble: bind/listen unix");
      std::abort();
    }
  } else {
    listen_fd = ListenOnLoopback("HttpDouble", port_);
  }
  // Starting comes last, since Serve may run at once on another thread and uses the handler and
  // TLS context.
  server_.Start(listen_fd, [this](int fd) { Serve(fd); });
}

HttpDouble::~HttpDouble() {
  // The server stops before the TLS context is released, because connections being served use it.
  server_.Stop();
  if (!unix_path_.empty()) ::unlink(unix_path_.c_str());
  if (ssl_ctx_) SSL_CTX_free(static_cast<SSL_CTX*>(ssl_ctx_));
}

std::string HttpDouble::url() const {
  // Only meaningful on TCP: with a unix socket port_ stays 0.
  return std::string(ssl_ctx_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_);
}

std::vector<RecordedRequest> HttpDouble::Requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

void HttpDouble::Serve(int fd) {
  Conn c{fd};
  bool ok = true;
  if (ssl_ctx_) {
    c.ssl = SSL_new(static_cast<SSL_CTX*>(ssl_ctx_));
    SSL_set_fd(c.ssl, fd);
    if (SSL_accept(c.ssl) != 1) {
      // The failed handshake leaves entries in this thread's OpenSSL error queue, which could
      // mislead later calls. The null ssl then skips the shutdown below.
      ERR_clear_error();
      SSL_free(c.ssl);
      c.ssl = nullptr;
      ok = false;
    }
  }
  RecordedRequest r;
  while (ok && !server_.stopping() && ReadRequest(c, r)) {
    {
      std::lock_guard lock(mutex_);
      // Recorded before the handler runs, so even a request that is never answered shows up in
      // Requests().
      requests_.push_back(r);
    }
    // Called without the lock and possibly from several connections at once, so a handler must
    // guard state it shares.
    Reply reply = handler_(r);
    if (reply.hang) {
      server_.WaitForStop();
      break;
    }
    if (reply.stream) {
      std::string head = "HTTP/1.1 " + std::to_string(reply.status) + " " + reply.reason + "\r\n";
      for (const auto& [k, v] : reply.headers) head += k + ": " + v + "\r\n";
      // No length is announced and no default Content-Type added; the client learns the end from
      // the close.
      if (!c.Write(head + "\r\n")) break;
      int sent = 0;
      for (const auto& piece : *reply.stream) {
        // The first pieces arrive as separate reads on the other end; the rest as they come.
        if (++sent <= 16) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        if (!c.Write(piece)) break;
      }
      break;
    }
    std::string bytes = Render(reply, r.method == "HEAD");
    if (reply.cut_after) {
      // The head keeps the full length while the body is cut: 90 bytes of head and 10 of body with
      // cut_after 4 give 100 - 10 + 4 = 94 bytes. A value beyond the body's size sends all of it.
      bytes.resize(bytes.size() - reply.body.size() + std::min(*reply.cut_after, reply.body.size()));
      c.Write(bytes);
      break;
    }
    if (!c.Write(bytes)) break;
    // ReadRequest appends headers, so without a fresh record those of the previous request would
    // carry over.
    r = RecordedRequest{};
  }
  if (c.ssl) {
    // Sends the TLS close notice, so the client can tell an orderly end from a broken connection.
    SSL_shutdown(c.ssl);
    SSL_free(c.ssl);
  }
}

}  // namespace testsupport
