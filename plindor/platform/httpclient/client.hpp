// Outbound HTTP(S) over libcurl with a time limit on every call. A Client keeps a few idle
// connections for reuse and is safe to share between threads; each call uses its own handle.
#pragma once

#include "plindor/platform/error.hpp"

#include <chrono>
#include <functional>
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

// Where Stream hands an answer: first its head, then its body piece by piece as it arrives.
// Either returning false stops the transfer.
struct BodySink {
  // Once the final answer's status and headers are in, before its first body byte.
  std::function<bool(const Response& head)> head;
  std::function<bool(std::string_view piece)> body;
};

// The standard reason phrase of an HTTP status ("Not Found"), empty for a code without one.
std::string_view StatusText(long status);

class Client {
 public:
  explicit Client(Options options = {});
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // A transport failure (no answer at all) is an error; any HTTP status is a Response.
  Result<Response> Do(const Request& request) const;
  // The same with the body handed to `sink` instead of kept: the Response has an empty body. A
  // transfer the sink stopped is an error, and so is a body shorter than its Content-Length.
  Result<Response> Stream(const Request& request, const BodySink& sink) const;

  const Options& options() const { return options_; }

 private:
  struct Idle;
  Result<Response> Perform(const Request& request, const BodySink* sink) const;
  Options options_;
  std::unique_ptr<Idle> idle_;
};

// Percent-encodes everything but unreserved characters (RFC 3986); keeps '/' when asked.
std::string UrlEncode(std::string_view text, bool keep_slash = false);

}  // namespace plindor::httpclient
