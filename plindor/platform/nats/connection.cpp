#include "plindor/platform/nats/connection.hpp"

#include "plindor/platform/narrow.hpp"

#include <atomic>
#include <nats/nats.h>

#include <algorithm>
#include <mutex>
#include <string_view>
#include <vector>

namespace plindor::nats {

namespace {

// The thread's last error text carries the server's reason where there is one; the library's
// source position in front of it means nothing to an operator.
Error StatusError(natsStatus s) {
  natsStatus last = NATS_OK;
  const char* detail = nats_GetLastError(&last);
  // A text left by an earlier failure of this thread would name the wrong cause.
  std::string text = last == s && detail && *detail ? detail : natsStatus_GetText(s);
  if (text.starts_with('(')) {
    if (auto end = text.find("): "); end != std::string::npos) text.erase(0, end + 3);
  }
  return Error(text, static_cast<int>(s));
}

struct MsgDeleter {
  void operator()(natsMsg* m) const { natsMsg_Destroy(m); }
};
using MsgPtr = std::unique_ptr<natsMsg, MsgDeleter>;

struct OptionsDeleter {
  void operator()(natsOptions* o) const { natsOptions_Destroy(o); }
};

struct SubscriptionDeleter {
  void operator()(natsSubscription* s) const { natsSubscription_Destroy(s); }
};

// The JetStream API's error codes start here; below are the library's own statuses.
constexpr int kFirstJetStreamCode = 10000;

// A server away for longer than the library's default 60 attempts would otherwise close the
// connection for good; a peer that stops reading must not hold a writer (and the connection's
// lock) forever.
constexpr std::chrono::milliseconds kWriteDeadline{10'000};

struct StreamInfoDeleter {
  void operator()(jsStreamInfo* si) const { jsStreamInfo_Destroy(si); }
};

}  // namespace

struct Connection::Impl {
  natsConnection* conn = nullptr;
  std::mutex js_mu;
  jsCtx* js = nullptr;

  ~Impl() {
    if (js) jsCtx_Destroy(js);
    if (conn) natsConnection_Destroy(conn);
  }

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

Result<std::unique_ptr<Connection>> Connection::Open(const std::string& urls) {
  auto impl = std::make_unique<Impl>();
  natsOptions* raw = nullptr;
  if (natsStatus s = natsOptions_Create(&raw); s != NATS_OK) return std::unexpected(StatusError(s));
  std::unique_ptr<natsOptions, OptionsDeleter> opts(raw);
  // The list as the library's own connect call splits it: at commas, spaces around trimmed.
  std::vector<std::string> list;
  for (std::size_t from = 0;;) {
    std::size_t comma = urls.find(',', from);
    std::string_view one = std::string_view(urls).substr(from, comma == std::string::npos ? comma : comma - from);
    while (!one.empty() && one.front() == ' ') one.remove_prefix(1);
    while (!one.empty() && one.back() == ' ') one.remove_suffix(1);
    list.emplace_back(one);
    if (comma == std::string::npos) break;
    from = comma + 1;
  }
  std::vector<const char*> servers;
  for (const auto& u : list) servers.push_back(u.c_str());
  auto count = Narrow<int>(servers.size());
  if (!count) return Fail("nats: too many server URLs");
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
  auto size = Narrow<int>(body.size());
  if (!size) return Fail("nats: message too large");
  natsStatus s = natsConnection_Publish(impl_->conn, subject.c_str(), body.data(), *size);
  if (s != NATS_OK) return std::unexpected(StatusError(s));
  return {};
}

struct AsyncStore::Impl {
  StoredAnswer on_answer;
  std::chrono::milliseconds timeout{0};
  jsCtx* js = nullptr;
  // The library keeps its list of pending publications only from the first one on; reading it
  // before then reads what isn't there.
  std::atomic<bool> published{false};

  // The library's answer to one message; `msg` is ours to destroy.
  static void OnAnswer(jsCtx*, natsMsg* msg, jsPubAck* pa, jsPubAckErr* pae, void* closure) {
    MsgPtr owned(msg);
    auto* self = static_cast<Impl*>(closure);
    const char* data = natsMsg_GetData(msg);
    std::string_view body(data ? data : "", static_cast<std::size_t>(std::max(0, natsMsg_GetDataLength(msg))));
    const char* id = nullptr;
    if (natsMsgHeader_Get(msg, "Nats-Msg-Id", &id) != NATS_OK) id = nullptr;
    Result<PubAck> answer = PubAck{};
    if (pa) {
      answer = PubAck{pa->Sequence, pa->Duplicate};
    } else {
      std::string text = pae && pae->ErrText && *pae->ErrText ? pae->ErrText : "the stream gave no acknowledgement";
      // The server's own refusal carries a JetStream code; the library's failures do not.
      // Both codes are the library's plain enumerations: each is an int as it stands.
      int code = NATS_ERR;
      if (pae && pae->ErrCode >= kFirstJetStreamCode) code = pae->ErrCode;
      else if (pae && pae->Err != NATS_OK) code = pae->Err;
      if (pae && pae->Err == NATS_TIMEOUT) text = "the stream did not answer in time";
      answer = std::unexpected(Error(std::move(text), code));
    }
    self->on_answer(body, id ? std::string_view(id) : std::string_view(), answer);
  }
};

Result<std::unique_ptr<AsyncStore>> Connection::OpenAsyncStore(AsyncStoreOptions options) {
  auto impl = std::make_unique<AsyncStore::Impl>();
  impl->on_answer = std::move(options.on_answer);
  impl->timeout = std::max(options.timeout, std::chrono::milliseconds(1));
  jsOptions o;
  jsOptions_Init(&o);
  auto pending = Narrow<std::int64_t>(options.max_pending);
  if (!pending) return Fail("nats: too many pending stored publications");
  o.PublishAsync.MaxPending = *pending;
  o.PublishAsync.AckHandler = &AsyncStore::Impl::OnAnswer;
  o.PublishAsync.AckHandlerClosure = impl.get();
  o.PublishAsync.StallWait = impl->timeout.count();
  if (natsStatus s = natsConnection_JetStream(&impl->js, impl_->conn, &o); s != NATS_OK) {
    impl->js = nullptr;
    return std::unexpected(StatusError(s));
  }
  return std::unique_ptr<AsyncStore>(new AsyncStore(std::move(impl)));
}

AsyncStore::AsyncStore(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

AsyncStore::~AsyncStore() {
  TakeUnanswered();
  jsCtx_Destroy(impl_->js);
}

Result<> AsyncStore::Publish(const std::string& subject, std::string_view body, const std::string& msg_id) {
  auto size = Narrow<int>(body.size());
  if (!size) return Fail("nats: message too large", NATS_MAX_PAYLOAD);
  natsMsg* m = nullptr;
  natsStatus s = natsMsg_Create(&m, subject.c_str(), nullptr, body.data(), *size);
  MsgPtr msg(m);
  if (s == NATS_OK) s = natsMsgHeader_Set(m, "Nats-Msg-Id", msg_id.c_str());
  if (s == NATS_OK) {
    jsPubOptions o;
    jsPubOptions_Init(&o);
    o.MaxWait = impl_->timeout.count();
    natsMsg* given = m;
    s = js_PublishMsgAsync(impl_->js, &given, &o);
    if (s == NATS_OK) {
      (void)msg.release();  // the library's now
      impl_->published.store(true, std::memory_order_release);
    }
  }
  if (s != NATS_OK) return std::unexpected(StatusError(s));
  return {};
}

bool AsyncStore::Complete(std::chrono::milliseconds limit) {
  jsPubOptions o;
  jsPubOptions_Init(&o);
  o.MaxWait = std::max<std::int64_t>(1, limit.count());
  return js_PublishAsyncComplete(impl_->js, &o) == NATS_OK;
}

std::vector<std::pair<std::string, std::string>> AsyncStore::TakeUnanswered() {
  std::vector<std::pair<std::string, std::string>> out;
  if (!impl_->published.load(std::memory_order_acquire)) return out;
  natsMsgList pending;
  if (js_PublishAsyncGetPendingList(&pending, impl_->js) == NATS_OK) {
    for (int i = 0; i < pending.Count; ++i) {
      natsMsg* m = pending.Msgs[i];
      const char* data = natsMsg_GetData(m);
      const char* id = nullptr;
      if (natsMsgHeader_Get(m, "Nats-Msg-Id", &id) != NATS_OK) id = nullptr;
      out.emplace_back(std::string(data ? data : "", static_cast<std::size_t>(std::max(0, natsMsg_GetDataLength(m)))),
                       id ? id : "");
    }
    natsMsgList_Destroy(&pending);
  }
  // An answer being handed over right now finishes before this returns: none comes after.
  js_PublishAsyncComplete(impl_->js, nullptr);
  return out;
}

std::size_t Connection::MaxPayload() const {
  std::int64_t n = natsConnection_GetMaxPayload(impl_->conn);
  return n > 0 ? static_cast<std::size_t>(n) : 0;
}

bool Connection::Connected() const { return natsConnection_Status(impl_->conn) == NATS_CONN_STATUS_CONNECTED; }

Result<std::string> Connection::Request(const std::string& subject, const Headers& headers, std::string_view body,
                                        std::chrono::milliseconds timeout) {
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
  s = natsConnection_RequestMsg(&reply_raw, impl_->conn, request.get(), timeout.count());
  if (s != NATS_OK) return std::unexpected(StatusError(s));
  MsgPtr reply(reply_raw);
  const char* data = natsMsg_GetData(reply.get());
  return std::string(data ? data : "", static_cast<std::size_t>(natsMsg_GetDataLength(reply.get())));
}

Result<StreamInfo> Connection::GetStreamInfo(const std::string& name) {
  auto js = impl_->JetStream();
  if (!js) return std::unexpected(js.error());
  jsStreamInfo* raw = nullptr;
  jsErrCode jerr = static_cast<jsErrCode>(0);
  natsStatus s = js_GetStreamInfo(&raw, *js, name.c_str(), nullptr, &jerr);
  if (s != NATS_OK) return std::unexpected(StatusError(s));
  std::unique_ptr<jsStreamInfo, StreamInfoDeleter> si(raw);
  StreamInfo out;
  out.messages = si->State.Msgs;
  if (const jsStreamConfig* c = si->Config) {
    out.name = c->Name ? c->Name : "";
    for (int i = 0; i < c->SubjectsLen; ++i) out.subjects.emplace_back(c->Subjects[i]);
    out.max_age = std::chrono::nanoseconds(c->MaxAge);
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
  jsStreamConfig_Init(&cfg);
  cfg.Name = config.name.c_str();
  cfg.Subjects = subjects.data();
  cfg.SubjectsLen = static_cast<int>(subjects.size());
  cfg.MaxAge = std::chrono::duration_cast<std::chrono::nanoseconds>(config.max_age).count();
  cfg.Retention = js_LimitsPolicy;
  cfg.Storage = js_FileStorage;
  jsStreamInfo* raw = nullptr;
  jsErrCode jerr = static_cast<jsErrCode>(0);
  natsStatus s = js_AddStream(&raw, *js, &cfg, nullptr, &jerr);
  if (raw) jsStreamInfo_Destroy(raw);
  if (s != NATS_OK) return std::unexpected(StatusError(s));
  return {};
}

int StatusTimeout() { return NATS_TIMEOUT; }
int StatusNoResponders() { return NATS_NO_RESPONDERS; }

bool IsRefusal(const Error& e) { return e.code >= kFirstJetStreamCode || e.code == NATS_MAX_PAYLOAD; }

}  // namespace plindor::nats
