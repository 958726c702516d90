// One connection to a NATS server on the NATS C client: plain publication, stored publication
// with the stream's acknowledgement (AsyncStore, async_store.hpp), request-reply with headers, and
// the JetStream stream look-up and creation the back end needs. The library reconnects by itself, for as long
// as it takes. Only so many request chains wait on its requests at once (tasks::PeerBound).
// Thread-safe: one Connection is shared by every task.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "plindor/platform/error.hpp"
#include "plindor/platform/nats/async_store.hpp"
#include "plindor/platform/tasks/peer_bound.hpp"

namespace plindor::nats {

using Headers = std::vector<std::pair<std::string, std::string>>;

// A stream kept by limits in file storage; every other setting is the server's default.
struct StreamConfig {
  std::string name;
  std::vector<std::string> subjects;
  std::chrono::seconds max_age{0};
  std::chrono::seconds duplicate_window{0};  // 0: the server's own (2 minutes)
};

struct StreamInfo {
  std::string name;
  std::vector<std::string> subjects;
  std::chrono::nanoseconds max_age{0};
  std::chrono::nanoseconds duplicate_window{0};
  bool file_storage = false;
  bool limits_retention = false;
  std::uint64_t messages = 0;
};


class Connection {
 public:
  // `urls`: one URL or a comma-separated list; the library's default options otherwise.
  // `waiting`: the request chains that may wait on requests at once.
  static Result<std::unique_ptr<Connection>> Open(const std::string& urls, tasks::PeerLimits waiting = {});
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Does not wait for the server: a failure here is local (closed connection, payload too big).
  Result<> Publish(const std::string& subject, std::string_view body);
  // The stored publications of the library's asynchronous JetStream publishing, answered
  // through `options.on_answer`. The store lives no longer than the connection.
  Result<std::unique_ptr<AsyncStore>> OpenAsyncStore(AsyncStoreOptions options);
  // The largest message the server takes, headers included (the max_payload of its info).
  std::size_t MaxPayload() const;
  // False while the library reconnects: what is sent then waits in its buffer.
  bool Connected() const;

  // Sends to a fresh inbox and waits at most `timeout`; the reply's headers are dropped. No
  // responder on the subject fails at once (code NATS_NO_RESPONDERS), and so does a chain whose
  // kind holds the requests' bound (the busy error, tasks::kPeerBusyCode). The send itself waits
  // at most the write deadline (10 s) for a server that stops reading.
  Result<std::string> Request(const std::string& subject, const Headers& headers, std::string_view body,
                              std::chrono::milliseconds timeout);

  Result<StreamInfo> GetStreamInfo(const std::string& name);
  Result<> AddStream(const StreamConfig& config);

 private:
  struct Impl;
  explicit Connection(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// The numeric codes the callers tell apart (values of the library's natsStatus).
int StatusTimeout();
int StatusNoResponders();

// The server (or the library, for a message over the server's limit) refused the message itself:
// sending it again gets the same answer. Any other failure may pass once the server is reached.
bool IsRefusal(const Error& e);

}  // namespace plindor::nats
