// A stand-in for the game servers and the login server on the real NATS server: it answers GM
// requests on "gm<n>" and "gmlogin" like a game server would, records every request (subject,
// header keys, "method", body) and can answer at once, later (when the test says) or never.
// Also small JetStream helpers for tests that create streams. Thread-safe.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nats/nats.h>

#include "tests/support/services.hpp"


namespace testsupport {

// A server number no other test process uses at the same time, for subjects "gm<n>".
int UniqueServerId();

struct GmCall {
  std::string subject;
  std::vector<std::string> header_keys;  // exactly as sent
  std::optional<std::string> method;     // the "method" header's value, when present
  std::string body;
};

struct GmAnswer {
  enum class Kind { kReply, kHold, kNever };
  Kind kind = Kind::kReply;
  std::string body;

  static GmAnswer Reply(std::string body) { return {Kind::kReply, std::move(body)}; }
  // Kept until ReleaseHeld(): a reply that arrives after the caller gave up.
  static GmAnswer Hold(std::string body) { return {Kind::kHold, std::move(body)}; }
  static GmAnswer Never() { return {Kind::kNever, {}}; }
};

class GmServer {
 public:
  using Handler = std::function<GmAnswer(const GmCall&)>;
  // Requests the filter refuses are neither recorded nor answered: tests sharing the fixed
  // subject "gmlogin" across processes pick out their own requests by it.
  using Filter = std::function<bool(const GmCall&)>;

  explicit GmServer(std::vector<std::string> subjects, std::string_view url = kNatsUrl);
  ~GmServer();
  GmServer(const GmServer&) = delete;
  GmServer& operator=(const GmServer&) = delete;

  void SetHandler(Handler handler);
  void SetFilter(Filter filter);

  // {"errCode":0,"msgId":<the request's msgId>} when the "method" header is there, else errCode -1.
  static GmAnswer DefaultAnswer(const GmCall& call);

  std::vector<GmCall> Calls() const;
  // Waits (bounded) until at least n requests were recorded.
  bool WaitForCalls(std::size_t n, std::chrono::milliseconds limit = std::chrono::seconds(5)) const;
  // Sends the held replies now; returns how many.
  std::size_t ReleaseHeld();

 private:
  static void OnMessage(natsConnection* nc, natsSubscription* sub, natsMsg* msg, void* closure);
  void Handle(natsMsg* msg);

  natsConnection* conn_ = nullptr;
  std::vector<natsSubscription*> subs_;
  mutable std::mutex mu_;
  mutable std::condition_variable changed_;
  Handler handler_;
  Filter filter_;
  std::vector<GmCall> calls_;
  std::vector<std::pair<std::string, std::string>> held_;  // reply subject, body
};

// JetStream from the test's side: look at and remove the streams a test made.
class JetStreamAdmin {
 public:
  explicit JetStreamAdmin(std::string_view url = kNatsUrl);
  ~JetStreamAdmin();
  JetStreamAdmin(const JetStreamAdmin&) = delete;
  JetStreamAdmin& operator=(const JetStreamAdmin&) = delete;

  // `max_msg_size`: the largest message it stores; -1 leaves it to the server.
  bool AddStream(const std::string& name, const std::vector<std::string>& subjects, std::int32_t max_msg_size = -1);
  bool DeleteStream(const std::string& name);
  std::optional<std::uint64_t> MessageCount(const std::string& stream);
  // Waits (bounded) until the stream holds at least n messages.
  bool WaitForMessages(const std::string& stream, std::uint64_t n,
                       std::chrono::milliseconds limit = std::chrono::seconds(5));
  // Body of the last message stored under `subject`.
  std::optional<std::string> LastBody(const std::string& stream, const std::string& subject);
  // The bodies of every message the stream holds, in the order it stored them.
  std::vector<std::string> Bodies(const std::string& stream);
  void Publish(const std::string& subject, std::string_view body);

 private:
  natsConnection* conn_ = nullptr;
  jsCtx* js_ = nullptr;
};

// Deletes the streams of these names that exist (empty names are skipped), so a test leaves the
// local NATS server as it found it; does nothing when the server can't be reached.
void DeleteStreams(const std::vector<std::string>& names);

}  // namespace testsupport
