// An object-store client for one bucket: reads objects by key with every request signed by the
// secret id and key (HMAC-SHA1 request signature in the Authorization header). A call that gets no
// answer ends by its time-out; every bucket's calls share one bound on the request chains calling
// the store at once (PeerBound). Safe to share between threads.
#pragma once

#include "plindor/platform/error.hpp"
#include "plindor/platform/httpclient/client.hpp"
#include "plindor/platform/tasks/peer_bound.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace plindor::cos {

struct Credentials {
  std::string secret_id;
  std::string secret_key;
};

// What a signature covers. path is the decoded path ("/chat/2024 01.log"); the header and
// parameter names are taken as given and lower-cased by the signer.
struct SignInput {
  std::string method;
  std::string path;
  std::vector<std::pair<std::string, std::string>> params;
  std::vector<std::pair<std::string, std::string>> headers;
  std::int64_t start = 0;  // Unix seconds the signature is valid from and to
  std::int64_t end = 0;
};

// The value of the Authorization header for that request.
std::string Authorization(const Credentials& credentials, const SignInput& input);

struct Object {
  std::int64_t content_length = 0;
  std::string body;
};

// Where GetObjectStream hands an object: its length (-1 when the store sends none), then its
// bytes as they arrive. Either returning false stops the transfer.
struct ObjectSink {
  std::function<bool(std::int64_t content_length)> begin;
  std::function<bool(std::string_view piece)> body;
};

// Connecting and the answer's headers must come within call_timeout; a whole object, whose body
// goes on to a reader at its own pace, within object_timeout.
struct Timeouts {
  std::chrono::milliseconds call_timeout{5'000};
  std::chrono::milliseconds object_timeout{5 * 60'000};
};

// The bound shared by the clients of every bucket: one store stalls for all of them.
tasks::PeerBound& StoreBound();

class Client {
 public:
  using UnixClock = std::function<std::int64_t()>;

  // bucket_url: e.g. "https://logs-1250000000.cos.ap-guangzhou.myqcloud.com". `bound`: whose
  // places the calls take; none: StoreBound().
  static Result<std::unique_ptr<Client>> Create(std::string_view bucket_url, Credentials credentials,
                                                UnixClock now = nullptr, Timeouts timeouts = {},
                                                tasks::PeerBound* bound = nullptr);

  // The whole object; a missing object, like any answer but 200, is an error. Either call fails
  // at once with the busy error (tasks::kPeerBusyCode) when its chain's kind holds its bound.
  Result<Object> GetObject(std::string_view key) const;
  // The same without holding the object: `sink` gets it while it is read. An error after
  // `begin` (a body cut short, a stopped transfer) means the bytes handed over are incomplete.
  Result<void> GetObjectStream(std::string_view key, const ObjectSink& sink) const;

  const std::string& bucket_url() const { return base_; }

 private:
  Client(std::string base, std::string host, Credentials credentials, UnixClock now, Timeouts timeouts,
         tasks::PeerBound* bound);

  std::string base_;  // scheme and authority, without a trailing slash
  std::string host_;  // the authority, sent and signed as the Host header
  Credentials credentials_;
  UnixClock now_;
  httpclient::Client http_;
  tasks::PeerBound* bound_;
};

}  // namespace plindor::cos
