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
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "plindor/platform/error.hpp"

namespace plindor::nats {

class Connection;
struct StoredMessage;

inline constexpr std::chrono::milliseconds kGmRequestTimeout{10'000};

class NatsClient {
 public:
  // Connects and ensures the stream `stream` with the subjects "<stream>.*". The error text is
  // the start-up failure line: "nats connect err:..." or "nats createStream err:...".
  static Result<std::unique_ptr<NatsClient>> Create(const std::string& url, const std::string& stream);
  ~NatsClient();

  // Publishes the JSON of `value` on "<stream>.<topic>", which the stream stores.
  Result<> Publish(std::string_view topic, const boost::json::value& value);
  // The same for a JSON text already written.
  Result<> PublishJson(std::string_view topic, std::string_view json);
  // Publishes on "<stream>.<topic>" and waits at most `timeout` for the stream to store it; the
  // stream keeps one copy of the messages of one `msg_id` (see Connection::PublishStored). Logs
  // nothing: the caller, which retries, knows what a failure means.
  Result<> PublishStored(std::string_view topic, std::string_view json, const std::string& msg_id,
                         std::chrono::milliseconds timeout);
  // The same for several messages, all sent before their answers are waited for (at most
  // `timeout` after the last answer): one result per message, in its place (see
  // Connection::PublishStoredAll).
  std::vector<Result<>> PublishStoredAll(std::string_view topic, std::span<const StoredMessage> messages,
                                         std::chrono::milliseconds timeout);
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
