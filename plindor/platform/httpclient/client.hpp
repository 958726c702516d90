// Outbound HTTP(S) over libcurl with a time limit on every call. A Client keeps a few idle
// connections for reuse and is safe to share between threads; each call uses its own handle.
#pragma once

#include "plindor/platform/error.hpp"

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace plindor::httpclient {

struct Options {
  std::chrono::milliseconds connect_timeout{10'000};
  // Time allowed until the answer's status line and headers are in; zero: only total_timeout.
  std::chrono::milliseconds header_timeout{0};
  std::chrono::milliseconds total_timeout{60'000};
  std::string ca_file;      // trusted CAs in PEM; empty: the system's trust store
  std::string cert_file;    // client certificate (PEM), for peers that ask for one
  std::string key_file;     // its private key (PEM)
  std::string username;     // basic authentication when not empty
  std::string password;
  int max_idle = 10;        // idle connections kept for reuse
};

struct Header {
  std::string name;
  std::string value;
};

struct Request {
  std::string method = "GET";
  std::string url;
  std::vector<Header> headers;
  std::string body;
};

struct Response {
  long status = 0;
  std::string reason;            // the status line's reason phrase, e.g. "Not Found"
  std::vector<Header> headers;   // of the final answer, in the order received
  std::string body;

  // The first header of that name (case-insensitive), or nullptr.
  const std::string* Find(std::string_view name) const;
};

class Client {
 public:
  explicit Client(Options options = {});
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // A transport failure (no answer at all) is an error; any HTTP status is a Response.
  Result<Response> Do(const Request& request) const;

  const Options& options() const { return options_; }

 private:
  struct Idle;
  Options options_;
  std::unique_ptr<Idle> idle_;
};

// Percent-encodes everything but unreserved characters (RFC 3986); keeps '/' when asked.
std::string UrlEncode(std::string_view text, bool keep_slash = false);

}  // namespace plindor::httpclient
