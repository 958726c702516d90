// Outbound HTTP(S) over libcurl with a time limit on every call, and only so many request chains
// calling one peer at once (tasks::PeerBound). A Client keeps a few idle connections for reuse
// and is safe to share between threads; each call uses its own handle.
#pragma once

#include "plindor/platform/error.hpp"
#include "plindor/platform/tasks/peer_bound.hpp"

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
  // Where a call takes its place: `bound` when set (one peer's client shares it among its calls),
  // else the bound of the request's host in `hosts` (tasks::HostBounds() when unset), which every
  // client of that host shares, those made per call too. `peer` names a host's bound in the busy
  // answer when the bound is made; empty: the host.
  tasks::PeerBound* bound = nullptr;
  tasks::PeerBounds* hosts = nullptr;
  std::string peer;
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

  // A transport failure (no answer at all) is an error; any HTTP status is a Response. Either
  // call fails at once with the busy error (tasks::kPeerBusyCode) when the calling chain's kind
  // holds its peer's bound.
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

// The host a URL calls as its bound's key: scheme, name and port, lower case ("https://pay.example:443"
// and "https://pay.example" stay apart). Empty when the URL names none.
std::string HostKey(std::string_view url);

// Percent-encodes everything but unreserved characters (RFC 3986); keeps '/' when asked.
std::string UrlEncode(std::string_view text, bool keep_slash = false);

}  // namespace plindor::httpclient
