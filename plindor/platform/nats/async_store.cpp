#include "plindor/platform/nats/async_store.hpp"

#include "plindor/platform/narrow.hpp"
#include "plindor/platform/nats/nats_status.hpp"

#include <nats/nats.h>
#include <pthread.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

namespace plindor::nats {

using detail::kFirstJetStreamCode;
using detail::MsgPtr;
using detail::StatusError;

namespace ack {

// More unanswered at once than any sender keeps; the ring of them is made at the start.
constexpr std::size_t kMostPending = 1u << 22;

struct SubscriptionDeleter {
  void operator()(natsSubscription* s) const { natsSubscription_Destroy(s); }
};

// The stream's acknowledgement: {"stream":"S","seq":N[,"duplicate":true]} or
// {"error":{"code":C,"err_code":E,"description":"..."}}. Read in place: a stream name holds no
// quote, so a key is never found inside a value.
std::string_view After(std::string_view text, std::string_view key) {
  auto at = text.find(key);
  if (at == std::string_view::npos) return {};
  std::string_view rest = text.substr(at + key.size());
  while (!rest.empty() && (rest.front() == ' ' || rest.front() == ':')) rest.remove_prefix(1);
  return rest;
}

template <typename T>
bool Number(std::string_view text, T& out) {
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end != text.data();
}

Result<PubAck> ReadAck(std::string_view ack) {
  if (std::string_view error = After(ack, "\"error\""); !error.empty()) {
    int code = NATS_ERR;
    int js_code = 0;
    if (Number(After(error, "\"err_code\""), js_code) && js_code >= kFirstJetStreamCode) code = js_code;
    std::string text = "the stream refused the message";
    std::string_view d = After(error, "\"description\"");
    if (d.starts_with('"')) {
      std::string said;
      for (std::size_t i = 1; i < d.size() && d[i] != '"'; ++i) {
        if (d[i] == '\\' && i + 1 < d.size()) ++i;
        said += d[i];
      }
      if (!said.empty()) text = std::move(said);
    }
    return std::unexpected(Error(std::move(text), code));
  }
  PubAck answer;
  if (!Number(After(ack, "\"seq\""), answer.sequence))
    return std::unexpected(Error("the stream gave no acknowledgement", NATS_ERR));
  answer.duplicate = After(ack, "\"duplicate\"").starts_with("true");
  return answer;
}

}  // namespace ack

using ack::kMostPending;
using ack::Number;
using ack::ReadAck;
using ack::SubscriptionDeleter;

// Each publication asks for its acknowledgement on a subscription of the store's own, its reply
// subject the store's inbox and the publication's number; the open ones wait in a ring by that
// number. The library's own asynchronous publishing parses every acknowledgement into a tree and
// keeps its pending ones in a map of strings, a dozen allocations a record; and it fires a timer
// for each message, which the one deadline thread here replaces.
struct AsyncStore::Impl {
  using Clock = std::chrono::steady_clock;

  struct Slot {
    std::uint64_t number = 0;  // the publication's, 0 when the slot is free
    Clock::time_point due;
    MsgPtr msg;              // the message while unanswered; null once its answer is being given
  };

  StoredAnswer on_answer;
  std::chrono::milliseconds timeout{0};
  std::chrono::milliseconds tick{0};
  natsConnection* conn = nullptr;
  std::string inbox;  // the reply subjects' prefix, with its dot
  std::unique_ptr<natsSubscription, SubscriptionDeleter> sub;

  std::mutex send_mu;  // held while a message is given its number and sent; taken before `mu`
  std::mutex mu;
  std::condition_variable due_cv;   // the deadline thread: a first deadline, or the end
  std::condition_variable done_cv;  // Complete: nothing unanswered
  std::condition_variable room_cv;  // Publish: a slot freed
  std::condition_variable closed_cv;  // the subscription's last answer given
  std::vector<Slot> ring;
  std::uint64_t next = 1;    // the next publication's number
  std::uint64_t oldest = 1;  // the oldest number whose slot is still taken (== next: none)
  std::size_t unanswered = 0;  // slots taken, their answers given or not
  bool watching = false;  // the deadline thread waits for a time, not for a first deadline
  bool stopping = false;
  bool taken_back = false;  // TakeUnanswered ran: answers are dropped
  bool sub_closed = false;
  std::thread deadline_thread;

  Slot& At(std::uint64_t number) { return ring[number % ring.size()]; }

  // A publication's answer given, or it taken back. Under `mu`.
  void Free(std::uint64_t number) {
    Slot& s = At(number);
    if (s.number != number) return;
    s.number = 0;
    s.msg.reset();
    --unanswered;
    while (oldest < next && At(oldest).number != oldest) ++oldest;
    room_cv.notify_one();
    done_cv.notify_all();
  }

  static std::pair<std::string_view, std::string_view> BodyAndId(natsMsg* m) {
    const char* data = natsMsg_GetData(m);
    std::string_view body(data ? data : "", static_cast<std::size_t>(std::max(0, natsMsg_GetDataLength(m))));
    const char* id = nullptr;
    if (natsMsgHeader_Get(m, "Nats-Msg-Id", &id) != NATS_OK) id = nullptr;
    return {body, id ? std::string_view(id) : std::string_view()};
  }

  // The stream's answer to one message; `reply` is ours to destroy.
  static void OnReply(natsConnection*, natsSubscription*, natsMsg* reply, void* closure) {
    // The library's delivery thread would keep the name of the thread that first published.
    thread_local const bool named = ::pthread_setname_np(::pthread_self(), "nats-acks") == 0;
    (void)named;
    MsgPtr owned(reply);
    auto* self = static_cast<Impl*>(closure);
    std::string_view subject = natsMsg_GetSubject(reply);
    std::uint64_t number = 0;
    if (!subject.starts_with(self->inbox) || !Number(subject.substr(self->inbox.size()), number)) return;
    MsgPtr msg;
    {
      std::scoped_lock lock(self->send_mu, self->mu);
      if (self->taken_back) return;
      Slot& s = self->At(number);
      if (s.number != number || !s.msg) return;  // timed out already
      msg = std::move(s.msg);
    }
    Result<PubAck> answer = PubAck{};
    if (natsMsg_IsNoResponders(reply)) {
      answer = std::unexpected(Error(natsStatus_GetText(NATS_NO_RESPONDERS), NATS_NO_RESPONDERS));
    } else {
      const char* data = natsMsg_GetData(reply);
      const auto size = static_cast<std::size_t>(std::max(0, natsMsg_GetDataLength(reply)));
      answer = ReadAck(std::string_view(data ? data : "", size));
    }
    auto [body, id] = BodyAndId(msg.get());
    self->on_answer(body, id, answer);
    std::lock_guard lock(self->mu);
    self->Free(number);
  }

  static void OnClosed(void* closure) {
    auto* self = static_cast<Impl*>(closure);
    std::lock_guard lock(self->mu);
    self->sub_closed = true;
    self->closed_cv.notify_all();
  }

  // Every unanswered message, taken out of its slot (which stays taken until Free). Under `mu`.
  std::vector<std::pair<std::uint64_t, MsgPtr>> TakePending() {
    std::vector<std::pair<std::uint64_t, MsgPtr>> out;
    for (std::uint64_t n = oldest; n < next; ++n) {
      Slot& s = At(n);
      if (s.number == n && s.msg) out.emplace_back(n, std::move(s.msg));
    }
    return out;
  }

  // The oldest unanswered message is past its wait: every unanswered one is answered "timed out"
  // with it. Those behind it would mostly follow soon, and what is sent again under the same ids
  // is kept once.
  void TimeOutPending(std::unique_lock<std::mutex>& lock) {
    lock.unlock();
    std::vector<std::pair<std::uint64_t, MsgPtr>> taken;
    {
      std::scoped_lock both(send_mu, mu);
      taken = TakePending();
    }
    const Result<PubAck> timed_out =
        std::unexpected(Error("the stream did not answer in time", NATS_TIMEOUT));
    for (const auto& [n, m] : taken) {
      auto [body, id] = BodyAndId(m.get());
      on_answer(body, id, timed_out);
    }
    lock.lock();
    for (const auto& [n, m] : taken) Free(n);
  }

  // Whether an answer is being given (its slot taken, its message out of it). Under `mu`.
  bool Answering() {
    for (std::uint64_t n = oldest; n < next; ++n)
      if (At(n).number == n && !At(n).msg) return true;
    return false;
  }

  // The deadline of the oldest message not answered yet, if any. Under `mu`.
  const Slot* OldestOpen() {
    for (std::uint64_t n = oldest; n < next; ++n) {
      Slot& s = At(n);
      if (s.number == n && s.msg) return &s;
    }
    return nullptr;
  }

  void WatchDeadlines() {
    ::pthread_setname_np(::pthread_self(), "nats-deadlines");
    std::unique_lock lock(mu);
    while (!stopping) {
      const Slot* first = OldestOpen();
      if (!first) {
        watching = false;
        due_cv.wait(lock, [&] { return stopping || OldestOpen(); });
        watching = true;
        continue;
      }
      // Rounded up to a tick, so that the deadlines of a tick are looked at together.
      auto since = first->due.time_since_epoch();
      auto due = Clock::time_point(((since + tick - Clock::duration(1)) / tick) * tick);
      if (Clock::now() < due) {
        due_cv.wait_until(lock, due, [&] { return stopping; });
        continue;
      }
      TimeOutPending(lock);
    }
  }

  void StopWatching() {
    {
      std::lock_guard lock(mu);
      stopping = true;
    }
    due_cv.notify_all();
    if (deadline_thread.joinable()) deadline_thread.join();
  }
};

Result<std::unique_ptr<AsyncStore>> detail::OpenAsyncStore(natsConnection* conn, AsyncStoreOptions options) {
  if (options.max_pending > kMostPending) return Fail("nats: too many pending stored publications");
  auto impl = std::make_unique<AsyncStore::Impl>();
  impl->on_answer = std::move(options.on_answer);
  impl->timeout = std::max(options.timeout, std::chrono::milliseconds(1));
  impl->tick = std::clamp(impl->timeout / 8, std::chrono::milliseconds(1), std::chrono::milliseconds(250));
  impl->conn = conn;
  impl->ring.resize(std::max<std::size_t>(options.max_pending, 1));
  natsInbox* inbox = nullptr;
  if (natsStatus s = natsInbox_Create(&inbox); s != NATS_OK) return std::unexpected(StatusError(s));
  impl->inbox = std::string(inbox) + ".";
  natsInbox_Destroy(inbox);
  natsSubscription* sub = nullptr;
  std::string wildcard = impl->inbox + "*";
  if (natsStatus s = natsConnection_Subscribe(&sub, conn, wildcard.c_str(), &AsyncStore::Impl::OnReply, impl.get());
      s != NATS_OK)
    return std::unexpected(StatusError(s));
  impl->sub.reset(sub);
  // Every unanswered publication's answer fits among those the subscription holds undelivered.
  const int most = Narrow<int>(std::min<std::size_t>(impl->ring.size() * 2, 1u << 24)).value_or(1 << 24);
  if (natsStatus s = natsSubscription_SetPendingLimits(sub, std::max(most, 65'536), 256 << 20); s != NATS_OK)
    return std::unexpected(StatusError(s));
  if (natsStatus s = natsSubscription_SetOnCompleteCB(sub, &AsyncStore::Impl::OnClosed, impl.get()); s != NATS_OK)
    return std::unexpected(StatusError(s));
  // The subscription is known to the server before the first answer is asked for.
  if (natsStatus s = natsConnection_FlushTimeout(conn, 5'000); s != NATS_OK) return std::unexpected(StatusError(s));
  impl->deadline_thread = std::thread([p = impl.get()] { p->WatchDeadlines(); });
  return std::unique_ptr<AsyncStore>(new AsyncStore(std::move(impl)));
}

AsyncStore::AsyncStore(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

AsyncStore::~AsyncStore() {
  TakeUnanswered();
  // No answer runs on the store once it is gone: the subscription's last delivery is waited for
  // (its thread ends, and says so, however the subscription closed: here or with the connection).
  (void)natsSubscription_Unsubscribe(impl_->sub.get());
  {
    std::unique_lock lock(impl_->mu);
    impl_->closed_cv.wait_for(lock, std::chrono::seconds(5), [&] { return impl_->sub_closed; });
  }
  impl_->sub.reset();
}

Result<> AsyncStore::Publish(const std::string& subject, std::string_view body, const std::string& msg_id) {
  Impl& d = *impl_;
  // The server's limit, checked here as the library would before sending.
  const std::int64_t most = natsConnection_GetMaxPayload(d.conn);
  if (most > 0 && body.size() > static_cast<std::uint64_t>(most))
    return std::unexpected(Error(natsStatus_GetText(NATS_MAX_PAYLOAD), NATS_MAX_PAYLOAD));
  auto size = Narrow<int>(body.size());
  if (!size) return Fail("nats: message too large", NATS_MAX_PAYLOAD);
  const auto give_up = Impl::Clock::now() + d.timeout;
  auto room = [&] { return d.next - d.oldest < d.ring.size(); };
  // Numbers are given and sent under `send_mu`, so that they go out in order; a message's slot
  // is taken before it goes, since its answer may come before the library returns.
  std::unique_lock send(d.send_mu, std::defer_lock);
  std::uint64_t number = 0;
  for (;;) {
    {
      std::unique_lock lock(d.mu);
      if (!d.room_cv.wait_until(lock, give_up, room))
        return std::unexpected(Error("the stream's unanswered publications are at their limit", NATS_TIMEOUT));
    }
    send.lock();
    std::lock_guard lock(d.mu);
    if (room()) {
      number = d.next;
      break;
    }
    send.unlock();
  }
  char reply[192];
  int n = std::snprintf(reply, sizeof reply, "%s%llu", d.inbox.c_str(), static_cast<unsigned long long>(number));
  if (n <= 0 || static_cast<std::size_t>(n) >= sizeof reply) return Fail("nats: reply subject too long");
  natsMsg* m = nullptr;
  natsStatus s = natsMsg_Create(&m, subject.c_str(), reply, body.data(), *size);
  MsgPtr msg(m);
  if (s == NATS_OK) s = natsMsgHeader_Set(m, "Nats-Msg-Id", msg_id.c_str());
  if (s != NATS_OK) return std::unexpected(StatusError(s));
  {
    std::lock_guard lock(d.mu);
    Impl::Slot& slot = d.At(number);
    slot.number = number;
    slot.due = Impl::Clock::now() + d.timeout;
    slot.msg = std::move(msg);
    ++d.next;
    ++d.unanswered;
    if (!d.watching) d.due_cv.notify_one();
  }
  // The slot's message stays valid while `send_mu` is held: whoever takes it holds that too.
  s = natsConnection_PublishMsg(d.conn, m);
  if (s == NATS_OK) return {};
  Error failed = StatusError(s);
  std::lock_guard lock(d.mu);
  d.Free(number);
  return std::unexpected(std::move(failed));
}

bool AsyncStore::Complete(std::chrono::milliseconds limit) {
  std::unique_lock lock(impl_->mu);
  return impl_->done_cv.wait_for(lock, limit, [&] { return impl_->unanswered == 0; });
}

std::vector<std::pair<std::string, std::string>> AsyncStore::TakeUnanswered() {
  impl_->StopWatching();
  std::vector<std::pair<std::string, std::string>> out;
  std::unique_lock send(impl_->send_mu);
  std::unique_lock lock(impl_->mu);
  send.unlock();
  impl_->taken_back = true;
  for (const auto& [n, m] : impl_->TakePending()) {
    auto [body, id] = Impl::BodyAndId(m.get());
    out.emplace_back(std::string(body), std::string(id));
    impl_->Free(n);
  }
  // An answer being handed over right now finishes before this returns: none comes after.
  impl_->done_cv.wait(lock, [&] { return !impl_->Answering(); });
  return out;
}

}  // namespace plindor::nats
