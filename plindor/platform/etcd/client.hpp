// An etcd v3 client through etcd's JSON gateway (/v3/kv/...), one endpoint. Keys are full keys,
// no namespace is added. Every call ends by its deadline, and only so many request chains call at
// once (PeerBound): a stalled etcd holds no more workers than that. Safe to share between threads.
#pragma once

#include "plindor/platform/error.hpp"
#include "plindor/platform/httpclient/client.hpp"
#include "plindor/platform/tasks/peer_bound.hpp"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace plindor::etcd {

struct KeyValue {
  std::string key;
  std::string value;
  std::int64_t create_revision = 0;
  std::int64_t mod_revision = 0;
  std::int64_t version = 0;
};

struct PutResult {
  std::int64_t revision = 0;         // of the store after the put
  std::optional<KeyValue> previous;  // when the key existed before
};

struct Options {
  std::chrono::milliseconds dial_timeout{3'000};  // connecting, and the check at Connect
  std::chrono::milliseconds call_timeout{5'000};  // one call in all, connecting included
  tasks::PeerLimits waiting;                      // chains in calls at once
};

class Client {
 public:
  // Checks that the endpoint answers within the dial time-out. An endpoint without a scheme is http.
  static Result<std::unique_ptr<Client>> Connect(std::string_view endpoint, const Options& options);
  static Result<std::unique_ptr<Client>> Connect(std::string_view endpoint,
                                                 std::chrono::milliseconds dial_timeout);

  // The stored pair, or nothing when the key does not exist.
  Result<std::optional<KeyValue>> Get(std::string_view key) const;
  Result<PutResult> Put(std::string_view key, std::string_view value) const;
  // Puts every pair in one transaction, so either all are written or none; the answers come in
  // the order of the pairs, each with the store's revision after the transaction.
  Result<std::vector<PutResult>> PutAll(const std::vector<std::pair<std::string, std::string>>& pairs) const;
  // The number of keys deleted (0 or 1).
  // Each call fails with the busy error (tasks::kPeerBusyCode) at once when its chain's kind
  // holds its bound, and with a time-out past call_timeout.
  Result<std::int64_t> Delete(std::string_view key) const;

  const std::string& endpoint() const { return endpoint_; }

 private:
  Client(std::string endpoint, const Options& options);
  Result<std::string> Call(std::string_view path, const std::string& body) const;

  std::string endpoint_;
  httpclient::Client http_;
  mutable tasks::PeerBound bound_;
};

}  // namespace plindor::etcd
