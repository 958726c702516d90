/*
 * Sends HTTP requests to a loopback port and parses the answers against a deadline. Request opens
 * a Connection, sends the text it built and reads one answer. Receiving goes through Fill, which
 * appends to buffer_; Read takes one answer off its front and leaves further bytes for the next
 * Read. Once eof_ is set nothing more is received, though buffered answers can still be read.
 */
#include "tests/support/http_client.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <strings.h>

namespace testsupport {

std::string HttpAnswer::Header(const std::string& name) const {
  for (const auto& [k, v] : headers)
    if (strcasecmp(k.c_str(), name.c_str()) == 0) return v;
  // A missing header and one with an empty value look the same here; HasHeader tells them apart.
  return {};
}

bool HttpAnswer::HasHeader(const std::string& name) const {
  for (const auto& h : headers)
    if (strcasecmp(h.first.c_str(), name.c_str()) == 0) return true;
  return false;
}

Connection::Connection(int port) {
  fd_ = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  if (connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd_);
    // A failed connect shows only as fd_ being -1, so callers check connected() before use.
    fd_ = -1;
  }
}

Connection::Connection(int port, const std::string& from) {
  fd_ = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  // Binding before connecting fixes the source address the server sees; the local port stays 0, so
  // the system picks one. `from` must be a dotted IPv4 address.
  if (inet_pton(AF_INET, from.c_str(), &local.sin_addr) != 1 ||
      bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
      connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd_);
    fd_ = -1;
  }
}

bool Connection::ShutdownSend() { return fd_ >= 0 && shutdown(fd_, SHUT_WR) == 0; }

void Connection::Reset() {
  if (fd_ < 0) return;
  // Lingering on with a time of zero makes close drop unsent data and send a reset.
  linger l{1, 0};
  setsockopt(fd_, SOL_SOCKET, SO_LINGER, &l, sizeof l);
  close(fd_);
  fd_ = -1;
}

Connection::~Connection() {
  if (fd_ >= 0) close(fd_);
}

bool Connection::Send(const std::string& bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    // send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a closed peer into
    // an error return instead of a SIGPIPE that would end the process.
    ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

// False means end of input, an error or no time left; only eof_ tells a closed connection from a
// timeout. The rest is cut to whole milliseconds, so less than 1 ms counts as expired.
bool Connection::Fill(std::chrono::steady_clock::time_point deadline) {
  if (eof_ || fd_ < 0) return false;
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  if (left.count() <= 0) return false;
  pollfd p{fd_, POLLIN, 0};
  if (poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
  char buf[16384];
  ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
  // A receive error such as a reset counts as closed too, so WaitClosed accepts it.
  if (n <= 0) {
    eof_ = true;
    return false;
  }
  buffer_.append(buf, static_cast<std::size_t>(n));
  return true;
}

std::optional<HttpAnswer> Connection::Read(std::chrono::milliseconds timeout, bool head) {
  // One deadline covers the whole answer, head and body, not each wait.
  auto deadline = std::chrono::steady_clock::now() + timeout;
  std::size_t end;
  while ((end = buffer_.find("\r\n\r\n")) == std::string::npos)
    if (!Fill(deadline)) return std::nullopt;
  HttpAnswer a;
  std::string head_text = buffer_.substr(0, end);
  buffer_.erase(0, end + 4);
  std::size_t line_end = head_text.find("\r\n");
  std::string status_line = head_text.substr(0, line_end);
  // The code sits at a fixed place: in "HTTP/1.1 200 OK" the first 9 characters are the version
  // and a space, then come 3 digits, so 12 are needed.
  if (status_line.size() < 12) return std::nullopt;
  a.status = std::stoi(status_line.substr(9, 3));
  std::size_t pos = line_end == std::string::npos ? head_text.size() : line_end + 2;
  while (pos < head_text.size()) {
    std::size_t next = head_text.find("\r\n", pos);
    std::string line = head_text.substr(pos, next == std::string::npos ? std::string::npos : next - pos);
    std::size_t colon = line.find(':');
    if (colon != std::string::npos) {
      std::size_t v = line.find_first_not_of(' ', colon + 1);
      a.headers.emplace_back(line.substr(0, colon), v == std::string::npos ? "" : line.substr(v));
    }
    pos = next == std::string::npos ? head_text.size() : next + 2;
  }
  // These answers carry no body whatever their headers say. An interim 1xx is returned as an
  // answer of its own; the final one takes another Read.
  if (head || a.status == 204 || a.status == 304 || a.status / 100 == 1) return a;
  std::string length = a.Header("Content-Length");
  if (!length.empty()) {
    std::size_t n = std::stoul(length);
    while (buffer_.size() < n)
      if (!Fill(deadline)) return std::nullopt;
    a.body = buffer_.substr(0, n);
    buffer_.erase(0, n);
    return a;
  }
  if (strcasecmp(a.Header("Transfer-Encoding").c_str(), "chunked") == 0) {
    for (;;) {
      std::size_t crlf;
      while ((crlf = buffer_.find("\r\n")) == std::string::npos)
        if (!Fill(deadline)) return std::nullopt;
      std::size_t size = std::stoul(buffer_.substr(0, crlf), nullptr, 16);
      // For "5\r\nhello\r\n" crlf is 1 and size 5, so 1 + 2 + 5 + 2 = 10 bytes must be there; the
      // data starts at 3 and all 10 are removed. The size is hexadecimal, and parsing stops before
      // any ";" extension.
      while (buffer_.size() < crlf + 2 + size + 2)
        if (!Fill(deadline)) return std::nullopt;
      a.body += buffer_.substr(crlf + 2, size);
      buffer_.erase(0, crlf + 2 + size + 2);
      if (size == 0) return a;
    }
  }
  // With neither a length nor chunks the body runs until the peer closes, or until the deadline
  // ends the wait.
  while (Fill(deadline)) {
  }
  a.body = std::move(buffer_);
  buffer_.clear();
  return a;
}

bool Connection::WaitClosed(std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  // Late bytes stay in buffer_ for a later Read. Without a socket, Fill fails with eof_ unset and
  // the result is false.
  while (!eof_)
    if (!Fill(deadline) && !eof_) return false;
  return true;
}

std::optional<HttpAnswer> Request(int port, const std::string& method, const std::string& target,
                                  const std::vector<std::string>& header_lines, const std::string& body) {
  Connection c(port);
  if (!c.connected()) return std::nullopt;
  std::string req = method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n";
  for (const auto& h : header_lines) req += h + "\r\n";
  if (!body.empty()) req += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  req += "\r\n" + body;
  if (!c.Send(req)) return std::nullopt;
  // An answer to HEAD may announce a length without sending a body; without the flag Read would
  // wait for bytes that don't come.
  return c.Read(std::chrono::seconds(5), method == "HEAD");
}

}  // namespace testsupport
