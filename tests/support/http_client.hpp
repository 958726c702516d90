// A small blocking HTTP/1.1 client over loopback for tests: raw bytes in, parsed answers out, with
// a time limit on every wait. One Connection per thread.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

struct HttpAnswer {
  int status = 0;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // The first value of the header (name compared without regard to case), or empty.
  std::string Header(const std::string& name) const;
  bool HasHeader(const std::string& name) const;
};

class Connection {
 public:
  explicit Connection(int port);  // 127.0.0.1
  // From `from`, another loopback address (127.0.0.2 ...), to 127.0.0.1.
  Connection(int port, const std::string& from);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  bool connected() const { return fd_ >= 0; }
  bool Send(const std::string& bytes);
  // One answer; nothing when the peer closed first or the time ran out. `head`: no body follows.
  std::optional<HttpAnswer> Read(std::chrono::milliseconds timeout = std::chrono::seconds(5), bool head = false);
  // True when the peer closes the connection (after any unread bytes) within the time.
  bool WaitClosed(std::chrono::milliseconds timeout);
  // Stops sending (a half-close); the answers can still be read.
  bool ShutdownSend();
  // Closes with a reset instead of an end of input.
  void Reset();

 private:
  bool Fill(std::chrono::steady_clock::time_point deadline);
  int fd_ = -1;
  std::string buffer_;
  bool eof_ = false;
};

// One request on a fresh connection: "METHOD path HTTP/1.1", Host, the extra header lines, and
// the body with its Content-Length when not empty.
std::optional<HttpAnswer> Request(int port, const std::string& method, const std::string& target,
                                  const std::vector<std::string>& header_lines = {}, const std::string& body = {});

}  // namespace testsupport
