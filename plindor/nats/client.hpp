// The back end's NATS client: one connection, the JetStream stream named at creation (which
// stores what Publish sends), and GM request-reply with the game servers ("gm<n>") and the login
// server ("gmlogin"). Thread-safe: one client is shared by every task, and requests of different
// tasks run at once, each blocking only its caller for at most the request time-out.
#pragma once

#include <boost/json/fwd.hpp>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "plindor/platform/error.hpp"
#include "plindor/platform/nats/connection.hpp"

namespace plindor::nats {

class Connection;

inline constexpr std::chrono::milliseconds kGmRequestTimeout{10'000};

class NatsClient {
 public:
  // Connects and ensures the stream `stream` with the subjects "<stream>.*", made with
  // `duplicate_window` when it is missing (0: the server's own). The error text is the start-up
  // failure line: "nats connect err:..." or "nats createStream err:...".
  static Result<std::unique_ptr<NatsClient>> Create(const std::string& url, const std::string& stream,
                                                    std::chrono::seconds duplicate_window = {});
  ~NatsClient();

  // Publishes the JSON of `value` on "<stream>.<topic>", which the stream stores.
  Result<> Publish(std::string_view topic, const boost::json::value& value);
  // The same for a JSON text already written.
  Result<> PublishJson(std::string_view topic, std::string_view json);
  // The same, logging nothing: the caller counts what fails.
  Result<> PublishQuietly(std::string_view topic, std::string_view json);
  // Stored publications answered one by one (see AsyncStore), on this client's connection.
  Result<std::unique_ptr<AsyncStore>> OpenAsyncStore(AsyncStoreOptions options);
  // "<stream>.<topic>", the subject the stream stores.
  std::string Subject(std::string_view topic) const;
  // The largest message the server takes, headers included.
  std::size_t MaxPayload() const;
  // False while the connection is being made again.
  bool Connected() const;

  // Sends `value` as JSON to "gm<server_id>" with the header "method" and returns the reply body.
  Result<std::string> GmRequest(std::int64_t server_id, std::string_view method, const boost::json::value& value);
  // The same to the login server, "gmlogin".
  Result<std::string> GmLoginServRequest(std::string_view method, const boost::json::value& value);

  const std::string& streamGroup() const { return stream_group_; }
  const std::string& streamSubjects() const { return stream_subjects_; }

  // How long a GM request waits for its reply; 10 s unless a test shortens it.
  void SetRequestTimeout(std::chrono::milliseconds timeout) { timeout_ms_ = timeout.count(); }

 private:
  NatsClient(std::unique_ptr<Connection> conn, std::string stream);
  Result<std::string> Request(const char* who, const std::string& subject, std::string_view method,
                              const boost::json::value& value);

  std::unique_ptr<Connection> conn_;
  std::string stream_group_;
  std::string stream_subjects_;
  std::atomic<std::int64_t> timeout_ms_{kGmRequestTimeout.count()};
};

// The start-up form: a failure is logged at panic level (which throws log::Panic).
std::unique_ptr<NatsClient> New(const std::string& url, const std::string& stream);

}  // namespace plindor::nats
