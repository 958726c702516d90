// The Elasticsearch client: one address, basic authentication, TLS 1.2 or later with the
// server's certificate verified. Sends the search, count and server-information requests and
// hands back the raw answer. Every call ends by its time-out, and only so many request chains call
// at once (tasks::PeerBound). Safe to share between threads.
#pragma once

#include "plindor/platform/error.hpp"
#include "plindor/platform/httpclient/client.hpp"
#include "plindor/platform/tasks/peer_bound.hpp"

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

namespace plindor::elastic {

struct Options {
  std::string addr;      // e.g. "https://es.internal:9200"
  std::string username;  // basic authentication when not empty
  std::string password;
  std::string ca_file;   // trusted CAs in PEM; empty: the system's trust store
  // Connecting, and then the answer's headers, each within `call_timeout`; the whole answer
  // within `total_timeout` (replies are one page of hits or a few buckets).
  std::chrono::milliseconds call_timeout{10'000};
  std::chrono::milliseconds total_timeout{120'000};
  tasks::PeerLimits waiting;  // chains in calls at once
};

class Client {
 public:
  // Fails on an address that is no http(s) URL or a CA file that cannot be read.
  static Result<std::unique_ptr<Client>> Create(Options options);

  // A transport failure is an error; any HTTP status is an answer. With ignore_unavailable a
  // named index that does not exist adds nothing instead of failing the request with 404. Each
  // call fails at once with the busy error (tasks::kPeerBusyCode) when its chain's kind holds its
  // bound.
  Result<httpclient::Response> Info() const;
  Result<httpclient::Response> Search(std::string_view index, std::string body, bool ignore_unavailable = false) const;
  Result<httpclient::Response> Count(std::string_view index, std::string body, bool ignore_unavailable = false) const;

  const std::string& addr() const { return addr_; }

 private:
  Client(std::string addr, const Options& options);
  Result<httpclient::Response> Post(std::string_view index, std::string_view endpoint, std::string body,
                                    bool ignore_unavailable) const;

  std::string addr_;  // without a trailing slash
  tasks::PeerBound bound_;
  httpclient::Client http_;
};

}  // namespace plindor::elastic
