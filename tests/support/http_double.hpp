// A small HTTP/1.1 server on 127.0.0.1 for test doubles of outside web services: plain or TLS,
// keep-alive, one thread per connection. It answers through a handler and records every request.
// Requests() and the counters are safe to read from the test thread while it runs.
#pragma once

#include "tests/support/loopback.hpp"

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace testsupport {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct RecordedRequest {
  std::string method;
  std::string target;  // as sent: path and query
  std::string path;    // before '?'
  std::string query;   // after '?', without it
  HeaderList headers;
  std::string body;
  // The first header of that name (case-insensitive), or empty.
  std::string Header(std::string_view name) const;
};

struct Reply {
  int status = 200;
  std::string reason = "OK";
  HeaderList headers;
  std::string body;
  bool hang = false;  // never answer; the connection is held until the double stops
  // Announce the whole body's length but send only this many bytes of it, then hang up.
  std::optional<std::size_t> cut_after;
  // Set: the head goes out without a length, then each piece as its own write, then the
  // connection closes (an upgraded, hijacked stream).
  std::optional<std::vector<std::string>> stream;
};

struct TlsFiles {
  std::string cert_file;
  std::string key_file;
  std::string client_ca_file;  // set: a client certificate signed by this CA is required
};

class HttpDouble {
 public:
  using Handler = std::function<Reply(const RecordedRequest&)>;
  // Listens on 127.0.0.1, or on the unix socket unix_path when it is given.
  explicit HttpDouble(Handler handler, std::optional<TlsFiles> tls = std::nullopt, std::string unix_path = {});
  ~HttpDouble();
  HttpDouble(const HttpDouble&) = delete;
  HttpDouble& operator=(const HttpDouble&) = delete;

  int port() const { return port_; }
  // "http://127.0.0.1:port" or "https://127.0.0.1:port".
  std::string url() const;
  std::vector<RecordedRequest> Requests() const;
  int connections() const { return server_.connections(); }

 private:
  void Serve(int fd);

  Handler handler_;
  void* ssl_ctx_ = nullptr;
  int port_ = 0;
  std::string unix_path_;
  mutable std::mutex mutex_;
  std::vector<RecordedRequest> requests_;
  LoopbackServer server_;
};

}  // namespace testsupport
