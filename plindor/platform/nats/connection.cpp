#include "plindor/platform/nats/connection.hpp"

#include "plindor/platform/narrow.hpp"

#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>
#include <nats/nats.h>

#include <algorithm>
#include <charconv>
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

Result<PubAck> Connection::PublishStored(const std::string& subject, std::string_view body,
                                         const std::string& msg_id, std::chrono::milliseconds timeout) {
  const StoredMessage one{body, msg_id};
  return std::move(PublishStoredAll(subject, std::span(&one, 1), timeout).front());
}

namespace {

// The stream's answer to one stored publication: {"stream":..,"seq":..,"duplicate":..} or
// {"error":{"code":..,"err_code":..,"description":..}}; a status message when no stream
// captures the subject.
Result<PubAck> ReadPubAck(natsMsg* answer) {
  if (natsMsg_IsNoResponders(answer)) return Fail("no stream takes the subject", NATS_NO_RESPONDERS);
  const char* data = natsMsg_GetData(answer);
  std::string_view text(data ? data : "", static_cast<std::size_t>(std::max(0, natsMsg_GetDataLength(answer))));
  // The common answer, {"stream":"..", "seq":N} with "duplicate": true at times, read without a
  // document: a sender storing a hundred thousand records a second reads as many.
  if (text.starts_with("{\"stream\":") && text.ends_with('}') && text.find("\"error\"") == std::string_view::npos) {
    // The value after `key` and its colon, spaces skipped; empty when the key is absent.
    auto member = [&](std::string_view key) {
      std::size_t at = text.find(key);
      if (at == std::string_view::npos) return std::string_view();
      std::string_view rest = text.substr(at + key.size());
      while (!rest.empty() && (rest.front() == ' ' || rest.front() == ':')) rest.remove_prefix(1);
      return rest;
    };
    PubAck ack;
    std::string_view seq = member("\"seq\"");
    std::from_chars(seq.data(), seq.data() + seq.size(), ack.sequence);
    ack.duplicate = member("\"duplicate\"").starts_with("true");
    return ack;
  }
  boost::system::error_code ec;
  boost::json::value v = boost::json::parse(text, ec);
  const boost::json::object* o = ec ? nullptr : v.if_object();
  if (!o) return Fail("the stream's answer is no acknowledgement: " + std::string(text), NATS_ERR);
  if (const boost::json::value* err = o->if_contains("error")) {
    const boost::json::object* e = err->if_object();
    const boost::json::value* code = e ? e->if_contains("err_code") : nullptr;
    const boost::json::value* what = e ? e->if_contains("description") : nullptr;
    // The server's own refusal carries a JetStream code.
    int jerr = kFirstJetStreamCode;
    if (auto n = code && code->is_int64() ? Narrow<int>(code->as_int64()) : std::nullopt; n && *n >= kFirstJetStreamCode)
      jerr = *n;
    return Fail(what && what->is_string() ? std::string(what->as_string()) : std::string(text), jerr);
  }
  PubAck ack;
  if (const boost::json::value* seq = o->if_contains("seq"); seq && seq->is_uint64()) ack.sequence = seq->as_uint64();
  else if (seq && seq->is_int64() && seq->as_int64() >= 0) ack.sequence = static_cast<std::uint64_t>(seq->as_int64());
  if (const boost::json::value* dup = o->if_contains("duplicate"); dup && dup->is_bool()) ack.duplicate = dup->as_bool();
  return ack;
}

}  // namespace

std::vector<Result<PubAck>> Connection::PublishStoredAll(const std::string& subject,
                                                         std::span<const StoredMessage> messages,
                                                         std::chrono::milliseconds timeout) {
  std::vector<Result<PubAck>> out(messages.size(), Fail("the stream did not answer in time", NATS_TIMEOUT));
  if (messages.empty()) return out;
  auto failAll = [&](natsStatus s) {
    for (auto& r : out) r = std::unexpected(StatusError(s));
    return out;
  };
  // The answers come to an inbox of this call's own: one that comes after the call gave up on
  // it finds no subscriber, and none is taken for another message's.
  natsInbox* inbox = nullptr;
  if (natsStatus s = natsInbox_Create(&inbox); s != NATS_OK) return failAll(s);
  const std::string prefix = std::string(inbox) + ".";
  natsInbox_Destroy(inbox);
  natsSubscription* raw = nullptr;
  if (natsStatus s = natsConnection_SubscribeSync(&raw, impl_->conn, (prefix + "*").c_str()); s != NATS_OK)
    return failAll(s);
  std::unique_ptr<natsSubscription, SubscriptionDeleter> answers(raw);

  std::vector<bool> open(messages.size(), false);
  std::size_t waiting = 0;
  std::string reply, id;
  for (std::size_t i = 0; i < messages.size(); ++i) {
    auto size = Narrow<int>(messages[i].body.size());
    if (!size) {
      out[i] = Fail("nats: message too large", NATS_MAX_PAYLOAD);
      continue;
    }
    reply.assign(prefix).append(std::to_string(i));
    id.assign(messages[i].msg_id);
    natsMsg* m = nullptr;
    natsStatus s = natsMsg_Create(&m, subject.c_str(), reply.c_str(), messages[i].body.data(), *size);
    MsgPtr msg(m);
    if (s == NATS_OK) s = natsMsgHeader_Set(m, "Nats-Msg-Id", id.c_str());
    if (s == NATS_OK) s = natsConnection_PublishMsg(impl_->conn, m);
    if (s != NATS_OK) {
      out[i] = std::unexpected(StatusError(s));
      continue;
    }
    open[i] = true;
    ++waiting;
  }

  // Answers that keep coming are waited for: a stream storing a large window slowly is no stream
  // that is away.
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (waiting > 0) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    natsMsg* a = nullptr;
    natsStatus s = natsSubscription_NextMsg(&a, answers.get(), left.count());
    if (s == NATS_TIMEOUT) break;
    if (s != NATS_OK) {
      // The connection closed: what has no answer yet fails with it.
      for (std::size_t i = 0; i < messages.size(); ++i)
        if (open[i]) out[i] = std::unexpected(StatusError(s));
      break;
    }
    MsgPtr answer(a);
    std::string_view to = natsMsg_GetSubject(a) ? natsMsg_GetSubject(a) : "";
    std::size_t index = 0;
    if (!to.starts_with(prefix)) continue;
    to.remove_prefix(prefix.size());
    auto [end, ec] = std::from_chars(to.data(), to.data() + to.size(), index);
    if (ec != std::errc() || end != to.data() + to.size() || index >= messages.size() || !open[index]) continue;
    open[index] = false;
    --waiting;
    out[index] = ReadPubAck(a);
    deadline = std::chrono::steady_clock::now() + timeout;
  }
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
