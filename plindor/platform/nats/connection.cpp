/*
 * Wraps one connection of the NATS C library: publishing, requests with a reply, and looking up or
 * adding JetStream streams, with library statuses turned into Result errors. Open hands out a
 * Connection only after the connect has succeeded, so the other methods use the handle without
 * checking it. Requests and stream calls share the flag that tells whether the reply thread has
 * been started, and the stream calls also share one JetStream context, made at first use.
 */
#include "plindor/platform/nats/connection.hpp"

#include "plindor/platform/narrow.hpp"
#include "plindor/platform/nats/nats_status.hpp"
#include "plindor/platform/tasks/thread_name.hpp"

#include <nats/nats.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <string_view>
#include <vector>

namespace plindor::nats {

using detail::kFirstJetStreamCode;
using detail::MsgPtr;
using detail::StatusError;

namespace {

struct OptionsDeleter {
  void operator()(natsOptions* o) const { natsOptions_Destroy(o); }
};

struct SubscriptionDeleter {
  void operator()(natsSubscription* s) const { natsSubscription_Destroy(s); }
};

// A server away for longer than the library's default 60 attempts would otherwise close the
// connection for good; a peer that stops reading must not hold a writer (and the connection's
// lock) forever.
constexpr std::chrono::milliseconds kWriteDeadline{10'000};

struct StreamInfoDeleter {
  void operator()(jsStreamInfo* si) const { jsStreamInfo_Destroy(si); }
};

// A thread the library starts keeps the name of the thread that made it start it: while one of
// these lives, they show as the client's own, not as the caller's.
struct LibraryThreadsNamed {
  // With `now` false the guard neither reads nor changes the thread's name, which spares later
  // requests the renaming.
  explicit LibraryThreadsNamed(bool now = true) : active(now) {
    if (!active) return;
    caller = tasks::ThisThreadName();
    tasks::NameThisThread("nats-client");
  }
  ~LibraryThreadsNamed() {
    if (active) tasks::NameThisThread(caller);
  }
  bool active;
  std::string caller;
  LibraryThreadsNamed(const LibraryThreadsNamed&) = delete;
  LibraryThreadsNamed& operator=(const LibraryThreadsNamed&) = delete;
};

}  // namespace

struct Connection::Impl {
  explicit Impl(tasks::PeerLimits waiting) : requests("NATS", waiting) {}
  natsConnection* conn = nullptr;
  tasks::PeerBound requests;
  // Guards the making of `js`, so that two first callers do not each create a context.
  std::mutex js_mu;
  jsCtx* js = nullptr;
  // The library starts the thread that delivers a connection's replies at its first request.
  std::atomic<bool> replies_started{false};

  // Around a call that may make the first request.
  bool RepliesToStart() const { return !replies_started.load(std::memory_order_acquire); }
  // Two threads making their first requests together may both find the flag unset and both take
  // the library's name for a moment; each puts its own back.
  void RepliesStarted() { replies_started.store(true, std::memory_order_release); }

  // The context goes before the connection it was made from. Either may still be null, as when
  // Open fails early.
  ~Impl() {
    if (js) jsCtx_Destroy(js);
    if (conn) natsConnection_Destroy(conn);
  }

  // The context stays owned by Impl. Callers use the pointer after the lock is released, which
  // works because `js` is not replaced once set; a failed creation leaves it null, so the next
  // call tries again.
  Result<jsCtx*> JetStream() {
    std::lock_guard lock(js_mu);
    if (js) return js;
    if (natsStatus s = natsConnection_JetStream(&js, conn, nullptr); s != NATS_OK) {
      js = nullptr;
      return std::unexpected(StatusError(s));
    }
    return js;
  }
};

Connection::Connection(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Connection::~Connection() = default;

Result<std::unique_ptr<Connection>> Connection::Open(const std::string& urls, tasks::PeerLimits waiting) {
  // Declared first and so destroyed last: the name covers the whole connect and is put back on
  // every return.
  LibraryThreadsNamed named;
  auto impl = std::make_unique<Impl>(waiting);
  natsOptions* raw = nullptr;
  if (natsStatus s = natsOptions_Create(&raw); s != NATS_OK) return std::unexpected(StatusError(s));
  std::unique_ptr<natsOptions, OptionsDeleter> opts(raw);
  // The list as the library's own connect call splits it: at commas, spaces around trimmed.
  std::vector<std::string> list;
  // For "a, b" the first pass takes "a" (comma at 1, next start at 2), the second takes " b",
  // trimmed to "b", and stops. Without a further comma, npos as the length means the rest of the
  // text.
  for (std::size_t from = 0;;) {
    std::size_t comma = urls.find(',', from);
    std::string_view one = std::string_view(urls).substr(from, comma == std::string::npos ? comma : comma - from);
    while (!one.empty() && one.front() == ' ') one.remove_prefix(1);
    while (!one.empty() && one.back() == ' ') one.remove_suffix(1);
    list.emplace_back(one);
    if (comma == std::string::npos) break;
    from = comma + 1;
  }
  // These point into the strings of `list`, so they are gathered only once it is complete: growing
  // it would move the strings.
  std::vector<const char*> servers;
  for (const auto& u : list) servers.push_back(u.c_str());
  auto count = Narrow<int>(servers.size());
  if (!count) return Fail("nats: too many server URLs");
  // Each step runs only if those before it succeeded, so `s` ends up holding the first failure.
  natsStatus s = natsOptions_SetServers(opts.get(), servers.data(), *count);
  if (s == NATS_OK) s = natsOptions_SetMaxReconnect(opts.get(), -1);
  if (s == NATS_OK) s = natsOptions_SetWriteDeadline(opts.get(), kWriteDeadline.count());
  if (s == NATS_OK) s = natsConnection_Connect(&impl->conn, opts.get());
  if (s != NATS_OK) {
    impl->conn = nullptr;
    return std::unexpected(StatusError(s));
  }
  return std::unique_ptr<Connection>(new Connection(std::move(impl)));
}

Result<> Connection::Publish(const std::string& subject, std::string_view body) {
  // The library takes an int length: a body of 3,000,000,000 bytes would wrap to a negative one,
  // so it is refused here.
  auto size = Narrow<int>(body.size());
  if (!size) return Fail("nats: message too large");
  // Success means the library has accepted the message, not that the server or a subscriber has
  // received it.
  natsStatus s = natsConnection_Publish(impl_->conn, subject.c_str(), body.data(), *size);
  if (s != NATS_OK) return std::unexpected(StatusError(s));
  return {};
}

Result<std::unique_ptr<AsyncStore>> Connection::OpenAsyncStore(AsyncStoreOptions options) {
  return detail::OpenAsyncStore(impl_->conn, std::move(options));
}

std::size_t Connection::MaxPayload() const {
  // Tested before the cast, since -1 would become the largest size_t.
  std::int64_t n = natsConnection_GetMaxPayload(impl_->conn);
  return n > 0 ? static_cast<std::size_t>(n) : 0;
}

// A snapshot: it is false during a reconnect, which the library carries on by itself.
bool Connection::Connected() const { return natsConnection_Status(impl_->conn) == NATS_CONN_STATUS_CONNECTED; }

Result<std::string> Connection::Request(const std::string& subject, const Headers& headers, std::string_view body,
                                        std::chrono::milliseconds timeout) {
  // Held until the method returns, so the wait for the reply counts against the bound; a refusal
  // returns before a message is built.
  auto place = impl_->requests.Enter();
  if (!place) return std::unexpected(place.error());
  auto size = Narrow<int>(body.size());
  if (!size) return Fail("nats: message too large");
  natsMsg* raw = nullptr;
  natsStatus s = natsMsg_Create(&raw, subject.c_str(), nullptr, body.data(), *size);
  if (s != NATS_OK) return std::unexpected(StatusError(s));
  MsgPtr request(raw);
  for (const auto& [key, value] : headers) {
    if ((s = natsMsgHeader_Set(request.get(), key.c_str(), value.c_str())) != NATS_OK)
      return std::unexpected(StatusError(s));
  }
  natsMsg* reply_raw = nullptr;
  {
    LibraryThreadsNamed named(impl_->RepliesToStart());
    s = natsConnection_RequestMsg(&reply_raw, impl_->conn, request.get(), timeout.count());
  }
  // Set whatever the outcome: a request that timed out has started the thread too.
  impl_->RepliesStarted();
  if (s != NATS_OK) return std::unexpected(StatusError(s));
  MsgPtr reply(reply_raw);
  const char* data = natsMsg_GetData(reply.get());
  // Copied out, because the reply is destroyed on return.
  return std::string(data ? data : "", static_cast<std::size_t>(natsMsg_GetDataLength(reply.get())));
}

Result<StreamInfo> Connection::GetStreamInfo(const std::string& name) {
  auto js = impl_->JetStream();
  if (!js) return std::unexpected(js.error());
  jsStreamInfo* raw = nullptr;
  jsErrCode jerr = static_cast<jsErrCode>(0);
  natsStatus s = NATS_OK;
  {
    LibraryThreadsNamed named(impl_->RepliesToStart());
    s = js_GetStreamInfo(&raw, *js, name.c_str(), nullptr, &jerr);
  }
  impl_->RepliesStarted();
  if (s != NATS_OK) return std::unexpected(StatusError(s));
  std::unique_ptr<jsStreamInfo, StreamInfoDeleter> si(raw);
  StreamInfo out;
  out.messages = si->State.Msgs;
  // Without a configuration, only the message count is filled in and the other fields keep their
  // defaults.
  if (const jsStreamConfig* c = si->Config) {
    out.name = c->Name ? c->Name : "";
    for (int i = 0; i < c->SubjectsLen; ++i) out.subjects.emplace_back(c->Subjects[i]);
    out.max_age = std::chrono::nanoseconds(c->MaxAge);
    out.duplicate_window = std::chrono::nanoseconds(c->Duplicates);
    out.file_storage = c->Storage == js_FileStorage;
    out.limits_retention = c->Retention == js_LimitsPolicy;
  }
  return out;
}

Result<> Connection::AddStream(const StreamConfig& config) {
  auto js = impl_->JetStream();
  if (!js) return std::unexpected(js.error());
  std::vector<const char*> subjects;
  for (const auto& s : config.subjects) subjects.push_back(s.c_str());
  jsStreamConfig cfg;
  // Must come before the assignments: it gives every field not set below its default.
  jsStreamConfig_Init(&cfg);
  cfg.Name = config.name.c_str();
  cfg.Subjects = subjects.data();
  cfg.SubjectsLen = static_cast<int>(subjects.size());
  // JetStream counts durations in nanoseconds: two minutes become 120,000,000,000.
  cfg.MaxAge = std::chrono::duration_cast<std::chrono::nanoseconds>(config.max_age).count();
  cfg.Duplicates = std::chrono::duration_cast<std::chrono::nanoseconds>(config.duplicate_window).count();
  cfg.Retention = js_LimitsPolicy;
  cfg.Storage = js_FileStorage;
  jsStreamInfo* raw = nullptr;
  jsErrCode jerr = static_cast<jsErrCode>(0);
  natsStatus s = NATS_OK;
  {
    LibraryThreadsNamed named(impl_->RepliesToStart());
    s = js_AddStream(&raw, *js, &cfg, nullptr, &jerr);
  }
  impl_->RepliesStarted();
  // Freed before the status is looked at, so both returns below leave nothing behind.
  if (raw) jsStreamInfo_Destroy(raw);
  if (s != NATS_OK) return std::unexpected(StatusError(s));
  return {};
}

int StatusTimeout() { return NATS_TIMEOUT; }
int StatusNoResponders() { return NATS_NO_RESPONDERS; }

// True for an error code of the stream's own, which ReadAck passes on only from
// kFirstJetStreamCode up, and for a body over the server's limit, which AsyncStore::Publish
// reports without sending.
bool IsRefusal(const Error& e) { return e.code >= kFirstJetStreamCode || e.code == NATS_MAX_PAYLOAD; }

}  // namespace plindor::nats
