/*
 * Answers GM requests over NATS from a subscription callback, and creates, inspects and removes
 * JetStream streams for tests. A message passes from OnMessage to Handle, which copies it, asks
 * the filter, runs the handler, records the call, wakes waiters and publishes the reply. The mutex
 * mu_ guards the handler, the filter, the recorded calls and the held replies, since the callback
 * and the test use them from different threads. JetStreamAdmin works on a connection of its own;
 * its constructor and Publish throw on failure, while its other methods report it as false or an
 * empty result.
 */
#include "tests/support/gm_server.hpp"

#include <unistd.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <boost/json/value.hpp>

#include <atomic>
#include <cstdlib>
#include <stdexcept>
#include <thread>

namespace testsupport {

namespace {

void Check(natsStatus s, const char* what) {
  if (s != NATS_OK) throw std::runtime_error(std::string(what) + ": " + natsStatus_GetText(s));
}

}  // namespace

int UniqueServerId() {
  static std::atomic<int> counter{0};
  // With pid 4242 and counter 7 this gives 1000000 + 4242000 + 7 = 5242007. The largest result is
  // 1000999999, which fits a 32-bit int. After 1000 calls in one process the numbers repeat.
  return 1'000'000 + static_cast<int>(getpid() % 1'000'000) * 1000 + counter.fetch_add(1) % 1000;
}

GmServer::GmServer(std::vector<std::string> subjects, std::string_view url) : handler_(DefaultAnswer) {
  Check(natsConnection_ConnectTo(&conn_, std::string(url).c_str()), "connect");
  for (const auto& subject : subjects) {
    natsSubscription* sub = nullptr;
    // The callback gets `this` as its closure and may run before the constructor ends; the members
    // are already initialized by then. The stored address is also why the class can't be copied.
    Check(natsConnection_Subscribe(&sub, conn_, subject.c_str(), &GmServer::OnMessage, this), "subscribe");
    subs_.push_back(sub);
  }
  // The subscriptions must be known to the server before the test sends its first request.
  Check(natsConnection_Flush(conn_), "flush");
}

// Draining lets messages already received finish their callbacks, which still use this object, so
// it comes before the connection goes. The wait is at most 5000 ms per subscription. Replies still
// held are dropped unsent.
GmServer::~GmServer() {
  for (natsSubscription* sub : subs_) {
    if (natsSubscription_Drain(sub) == NATS_OK) natsSubscription_WaitForDrainCompletion(sub, 5000);
    natsSubscription_Destroy(sub);
  }
  natsConnection_Destroy(conn_);
}

// Handle copies the handler under the same lock, so a call already running keeps the old one and
// later messages get the new one.
void GmServer::SetHandler(Handler handler) {
  std::lock_guard lock(mu_);
  handler_ = std::move(handler);
}

void GmServer::SetFilter(Filter filter) {
  std::lock_guard lock(mu_);
  filter_ = std::move(filter);
}

GmAnswer GmServer::DefaultAnswer(const GmCall& call) {
  // The msgId is copied as whatever JSON type it has; a body that is no JSON object, or lacks the
  // field, leaves it "". With a method header, {"msgId":"a7"} is answered
  // {"errCode":0,"msgId":"a7"}.
  boost::json::object reply{{"errCode", call.method ? 0 : -1}, {"msgId", ""}};
  boost::system::error_code ec;
  boost::json::value body = boost::json::parse(call.body, ec);
  if (!ec && body.is_object())
    if (const auto* id = body.get_object().if_contains("msgId")) reply["msgId"] = *id;
  return GmAnswer::Reply(boost::json::serialize(reply));
}

std::vector<GmCall> GmServer::Calls() const {
  std::lock_guard lock(mu_);
  return calls_;
}

bool GmServer::WaitForCalls(std::size_t n, std::chrono::milliseconds limit) const {
  std::unique_lock lock(mu_);
  // Calls recorded before the wait count too, so a request that came early isn't missed.
  return changed_.wait_for(lock, limit, [&] { return calls_.size() >= n; });
}

std::size_t GmServer::ReleaseHeld() {
  std::vector<std::pair<std::string, std::string>> held;
  {
    std::lock_guard lock(mu_);
    // Taking the whole list under the lock sends each held reply once and lets publishing run
    // without blocking Handle.
    held.swap(held_);
  }
  for (const auto& [reply_to, body] : held)
    natsConnection_Publish(conn_, reply_to.c_str(), body.data(), static_cast<int>(body.size()));
  // The flush returns once the server has processed what was sent, or on failure.
  natsConnection_Flush(conn_);
  return held.size();
}

void GmServer::OnMessage(natsConnection*, natsSubscription*, natsMsg* msg, void* closure) {
  static_cast<GmServer*>(closure)->Handle(msg);
  // The callback owns the message, so Handle has to copy whatever must outlive it.
  natsMsg_Destroy(msg);
}

void GmServer::Handle(natsMsg* msg) {
  GmCall call;
  call.subject = natsMsg_GetSubject(msg);
  const char** keys = nullptr;
  int count = 0;
  if (natsMsgHeader_Keys(msg, &keys, &count) == NATS_OK) {
    for (int i = 0; i < count; ++i) call.header_keys.emplace_back(keys[i]);
    // The library allocates only the array for the caller; the key strings belong to the message
    // and must not be freed.
    free(static_cast<void*>(keys));
  }
  const char* method = nullptr;
  if (natsMsgHeader_Get(msg, "method", &method) == NATS_OK && method) call.method = method;
  const char* data = natsMsg_GetData(msg);
  call.body.assign(data ? data : "", static_cast<std::size_t>(natsMsg_GetDataLength(msg)));
  const char* reply_to = natsMsg_GetReply(msg);

  Handler handler;
  {
    std::lock_guard lock(mu_);
    // The filter runs with mu_ held, so it must not call methods of this server that lock it, such
    // as Calls().
    if (filter_ && !filter_(call)) return;
    handler = handler_;
  }
  // The handler runs without the lock, so it may be slow or call Calls() without a deadlock.
  GmAnswer answer = handler(call);
  {
    std::lock_guard lock(mu_);
    // Recording happens before the reply goes out, so a caller that has its answer finds the
    // request in Calls(). The held reply is added under the same lock, so once WaitForCalls sees
    // the call, ReleaseHeld can send it.
    calls_.push_back(call);
    if (answer.kind == GmAnswer::Kind::kHold && reply_to) held_.emplace_back(reply_to, answer.body);
  }
  changed_.notify_all();
  if (answer.kind == GmAnswer::Kind::kReply && reply_to)
    natsConnection_Publish(conn_, reply_to, answer.body.data(), static_cast<int>(answer.body.size()));
}

JetStreamAdmin::JetStreamAdmin(std::string_view url) {
  Check(natsConnection_ConnectTo(&conn_, std::string(url).c_str()), "connect");
  Check(natsConnection_JetStream(&js_, conn_, nullptr), "jetstream");
}

JetStreamAdmin::~JetStreamAdmin() {
  jsCtx_Destroy(js_);
  natsConnection_Destroy(conn_);
}

bool JetStreamAdmin::AddStream(const std::string& name, const std::vector<std::string>& subjects,
                               std::int32_t max_msg_size) {
  // The configuration keeps raw pointers into `subjects` and `name`, so both and this array must
  // live until js_AddStream returns.
  std::vector<const char*> subs;
  for (const auto& s : subjects) subs.push_back(s.c_str());
  jsStreamConfig cfg;
  jsStreamConfig_Init(&cfg);
  cfg.Name = name.c_str();
  cfg.Subjects = subs.data();
  cfg.SubjectsLen = static_cast<int>(subs.size());
  cfg.Storage = js_MemoryStorage;
  cfg.MaxMsgSize = max_msg_size;
  jsStreamInfo* si = nullptr;
  natsStatus s = js_AddStream(&si, js_, &cfg, nullptr, nullptr);
  if (si) jsStreamInfo_Destroy(si);
  return s == NATS_OK;
}

bool JetStreamAdmin::DeleteStream(const std::string& name) {
  return js_DeleteStream(js_, name.c_str(), nullptr, nullptr) == NATS_OK;
}

std::optional<std::uint64_t> JetStreamAdmin::MessageCount(const std::string& stream) {
  jsStreamInfo* si = nullptr;
  // A failed lookup gives nullopt, which keeps a missing stream apart from an empty one with count
  // 0.
  if (js_GetStreamInfo(&si, js_, stream.c_str(), nullptr, nullptr) != NATS_OK) return std::nullopt;
  std::uint64_t n = si->State.Msgs;
  jsStreamInfo_Destroy(si);
  return n;
}

bool JetStreamAdmin::WaitForMessages(const std::string& stream, std::uint64_t n, std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    auto count = MessageCount(stream);
    // A missing stream counts as not ready yet, so this can also wait for a stream to be created.
    // The count is checked before the deadline, so even a zero limit gets one look.
    if (count && *count >= n) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

std::optional<std::string> JetStreamAdmin::LastBody(const std::string& stream, const std::string& subject) {
  natsMsg* msg = nullptr;
  if (js_GetLastMsg(&msg, js_, stream.c_str(), subject.c_str(), nullptr, nullptr) != NATS_OK) return std::nullopt;
  std::string body(natsMsg_GetData(msg), static_cast<std::size_t>(natsMsg_GetDataLength(msg)));
  natsMsg_Destroy(msg);
  return body;
}

std::vector<std::string> JetStreamAdmin::Bodies(const std::string& stream) {
  std::vector<std::string> bodies;
  jsStreamInfo* si = nullptr;
  if (js_GetStreamInfo(&si, js_, stream.c_str(), nullptr, nullptr) != NATS_OK) return bodies;
  std::uint64_t first = si->State.FirstSeq, last = si->State.LastSeq, count = si->State.Msgs;
  jsStreamInfo_Destroy(si);
  // Removed messages leave gaps in the sequence, which are skipped: with first 3, last 6 and 5
  // deleted, the bodies of 3, 4 and 6 are returned. Messages stored after the info was fetched are
  // left out.
  for (std::uint64_t seq = first; count > 0 && seq <= last; ++seq) {
    natsMsg* msg = nullptr;
    if (js_GetMsg(&msg, js_, stream.c_str(), seq, nullptr, nullptr) != NATS_OK) continue;
    bodies.emplace_back(natsMsg_GetData(msg), static_cast<std::size_t>(natsMsg_GetDataLength(msg)));
    natsMsg_Destroy(msg);
  }
  return bodies;
}

void JetStreamAdmin::Publish(const std::string& subject, std::string_view body) {
  // This is a plain publish without a JetStream acknowledgement, so the flush shows that the
  // server got the message, not that a stream stored it; use WaitForMessages for that.
  Check(natsConnection_Publish(conn_, subject.c_str(), body.data(), static_cast<int>(body.size())), "publish");
  Check(natsConnection_Flush(conn_), "flush");
}

void DeleteStreams(const std::vector<std::string>& names) {
  try {
    JetStreamAdmin admin;
    for (const auto& name : names)
      if (!name.empty()) admin.DeleteStream(name);
  } catch (const std::exception&) {
    // No server: nothing of it to leave behind either.
  }
}

}  // namespace testsupport
