#include "plindor/nats/client.hpp"

#include <boost/json/value.hpp>

#include <mutex>

#include "plindor/platform/json/write.hpp"
#include "plindor/platform/log/format.hpp"
#include "plindor/platform/log/log.hpp"
#include "plindor/platform/nats/connection.hpp"
#include "plindor/platform/token_shape.hpp"

namespace plindor::nats {

namespace {

constexpr std::chrono::seconds kStreamMaxAge{30 * 24 * 3600};

// Two clients are never created at the same time.
std::mutex g_create_lock;

// An existing stream is used as it is: its subjects and limits are not compared, and a duplicate
// window shorter than the one asked for is only told.
Result<> EnsureStream(Connection& conn, const std::string& name, const std::string& subjects,
                      std::chrono::seconds duplicate_window) {
  auto info = conn.GetStreamInfo(name);
  if (info) {
    if (info->duplicate_window < duplicate_window)
      log::Warn("nats stream \"{}\" keeps the ids of its messages {} s, shorter than NATS_DUPLICATE_WINDOW={}: a "
                "record sent again later than that may be stored twice",
                name, std::chrono::duration_cast<std::chrono::seconds>(info->duplicate_window).count(),
                duplicate_window.count());
    return {};
  }
  log::Info("nats StreamInfo err: {}：", info.error().message);
  log::Info("creating stream \"{}\" and subjects \"{}\"", name, subjects);
  auto added = conn.AddStream({name, {subjects}, kStreamMaxAge, duplicate_window});
  // Another back end starting at the same moment may have made it first: the server then refuses
  // this one's ("subjects overlap"), and the stream is there to be used.
  if (!added && conn.GetStreamInfo(name)) return {};
  return added;
}

}  // namespace

NatsClient::NatsClient(std::unique_ptr<Connection> conn, std::string stream)
    : conn_(std::move(conn)), stream_group_(std::move(stream)), stream_subjects_(stream_group_ + ".*") {}

NatsClient::~NatsClient() = default;

Result<std::unique_ptr<NatsClient>> NatsClient::Create(const std::string& url, const std::string& stream,
                                                       std::chrono::seconds duplicate_window) {
  std::lock_guard lock(g_create_lock);
  auto conn = Connection::Open(url);
  if (!conn) return Fail("nats connect err:" + conn.error().message, conn.error().code);
  std::unique_ptr<NatsClient> client(new NatsClient(std::move(*conn), stream));
  if (auto ok = EnsureStream(*client->conn_, client->stream_group_, client->stream_subjects_, duplicate_window); !ok)
    return Fail("nats createStream err:" + ok.error().message, ok.error().code);
  return client;
}

Result<> NatsClient::Publish(std::string_view topic, const boost::json::value& value) {
  return PublishJson(topic, json::Serialize(value));
}

Result<> NatsClient::PublishJson(std::string_view topic, std::string_view json) {
  // Kept per thread: the operation log publishes every request's record from one thread.
  thread_local std::string subject;
  subject.assign(stream_group_).append(".").append(topic);
  auto sent = conn_->Publish(subject, json);
  if (!sent) log::Warn("nats Publish err：{}", sent.error().message);
  return sent;
}

Result<> NatsClient::PublishQuietly(std::string_view topic, std::string_view json) {
  thread_local std::string subject;
  subject.assign(stream_group_).append(".").append(topic);
  return conn_->Publish(subject, json);
}

Result<std::unique_ptr<AsyncStore>> NatsClient::OpenAsyncStore(AsyncStoreOptions options) {
  return conn_->OpenAsyncStore(std::move(options));
}

std::string NatsClient::Subject(std::string_view topic) const { return stream_group_ + "." + std::string(topic); }

std::size_t NatsClient::MaxPayload() const { return conn_->MaxPayload(); }

bool NatsClient::Connected() const { return conn_->Connected(); }

Result<std::string> NatsClient::GmRequest(std::int64_t server_id, std::string_view method,
                                          const boost::json::value& value) {
  return Request("GmRequest", "gm" + std::to_string(server_id), method, value);
}

Result<std::string> NatsClient::GmLoginServRequest(std::string_view method, const boost::json::value& value) {
  return Request("GmLoginServRequest", "gmlogin", method, value);
}

Result<std::string> NatsClient::Request(const char* who, const std::string& subject, std::string_view method,
                                        const boost::json::value& value) {
  std::string body = json::Serialize(value);
  std::string masked;  // a player's login token a request or reply may carry
  log::Warn("{} subject:{}, method:{}, data:{}", who, subject, method, log::Excerpt(MaskTokens(body, masked)));
  auto reply = conn_->Request(subject, {{"method", std::string(method)}}, body,
                              std::chrono::milliseconds(timeout_ms_.load()));
  if (!reply) return reply;
  // The one line that holds a GM reply: the listener and the hub name it without its body.
  log::Warn("{} response:{}", who, log::Excerpt(MaskTokens(*reply, masked)));
  return reply;
}

std::unique_ptr<NatsClient> New(const std::string& url, const std::string& stream) {
  auto client = NatsClient::Create(url, stream);
  if (!client) log::Panicf("{}", client.error().message);
  return std::move(*client);
}

}  // namespace plindor::nats
