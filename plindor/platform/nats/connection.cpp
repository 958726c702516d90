#include "plindor/platform/nats/connection.hpp"

#include "plindor/platform/narrow.hpp"

#include <nats/nats.h>

#include <climits>
#include <mutex>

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
  if (natsStatus s = natsConnection_ConnectTo(&impl->conn, urls.c_str()); s != NATS_OK) {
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

}  // namespace plindor::nats
