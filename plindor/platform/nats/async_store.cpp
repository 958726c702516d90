#include "plindor/platform/nats/async_store.hpp"

#include "plindor/platform/narrow.hpp"
#include "plindor/platform/nats/nats_status.hpp"

#include <nats/nats.h>
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

namespace plindor::nats {

using detail::kFirstJetStreamCode;
using detail::MsgPtr;
using detail::StatusError;

// The stored publications' answers wait against deadlines of our own rather than the library's,
// which fires a timer for each message, answered or not, and hands each firing to the answer
// thread as a message of its own: wake-ups of two threads a record. One thread here looks when
// the oldest unanswered message is due, at most once a tick.
struct AsyncStore::Impl {
  using Clock = std::chrono::steady_clock;

  StoredAnswer on_answer;
  std::chrono::milliseconds timeout{0};
  std::chrono::milliseconds tick{0};
  jsCtx* js = nullptr;
  // The library keeps its list of pending publications only from the first one on; reading it
  // before then reads what isn't there.
  std::atomic<bool> published{false};

  std::mutex mu;
  std::condition_variable due_cv;   // the deadline thread: a first deadline, or the end
  std::condition_variable done_cv;  // Complete: nothing unanswered
  // Looked up by a view of the id: an answer's id is not copied to find it.
  struct IdHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view id) const { return std::hash<std::string_view>{}(id); }
  };
  struct Open {
    std::size_t unanswered = 0;  // publications of the id not answered yet
    std::size_t deadlines = 0;   // its entries in `deadlines`: the entry stays while they do
  };
  using OpenIds = std::unordered_map<std::string, Open, IdHash, std::equal_to<>>;
  OpenIds open;  // by message id
  // In order of publication; each names its id's entry in `open`, which a rehash does not move.
  std::deque<std::pair<Clock::time_point, OpenIds::value_type*>> deadlines;
  std::size_t unanswered = 0;
  bool watching = false;  // the deadline thread waits for a time, not for a first deadline
  bool stopping = false;
  std::thread deadline_thread;

  // Bookkeeping of one publication answered or taken back. Under `mu`.
  void Closed(std::string_view id) {
    auto it = open.find(id);
    if (it == open.end() || it->second.unanswered == 0) return;
    --it->second.unanswered;
    --unanswered;
    while (!deadlines.empty() && deadlines.front().second->second.unanswered == 0) {
      OpenIds::value_type* entry = deadlines.front().second;
      deadlines.pop_front();
      if (--entry->second.deadlines == 0) open.erase(open.find(entry->first));
    }
    if (unanswered == 0) done_cv.notify_all();
  }

  // The library's answer to one message; `msg` is ours to destroy.
  static void OnAnswer(jsCtx*, natsMsg* msg, jsPubAck* pa, jsPubAckErr* pae, void* closure) {
    // The library's delivery thread would keep the name of the thread that first published.
    thread_local const bool named = ::pthread_setname_np(::pthread_self(), "nats-acks") == 0;
    (void)named;
    MsgPtr owned(msg);
    auto* self = static_cast<Impl*>(closure);
    auto [body, id] = BodyAndId(msg);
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
    self->on_answer(body, id, answer);
    std::lock_guard lock(self->mu);
    self->Closed(id);
  }

  static std::pair<std::string_view, std::string_view> BodyAndId(natsMsg* m) {
    const char* data = natsMsg_GetData(m);
    std::string_view body(data ? data : "", static_cast<std::size_t>(std::max(0, natsMsg_GetDataLength(m))));
    const char* id = nullptr;
    if (natsMsgHeader_Get(m, "Nats-Msg-Id", &id) != NATS_OK) id = nullptr;
    return {body, id ? std::string_view(id) : std::string_view()};
  }

  // Every message the library still holds, taken out of it: no answer comes for them any more.
  std::vector<MsgPtr> TakePending() {
    std::vector<MsgPtr> out;
    if (!published.load(std::memory_order_acquire)) return out;
    natsMsgList pending;
    if (js_PublishAsyncGetPendingList(&pending, js) != NATS_OK) return out;
    out.reserve(static_cast<std::size_t>(std::max(0, pending.Count)));
    for (int i = 0; i < pending.Count; ++i) out.emplace_back(std::exchange(pending.Msgs[i], nullptr));
    natsMsgList_Destroy(&pending);
    return out;
  }

  // The oldest unanswered message is past its wait: every unanswered one is taken back and
  // answered "timed out" with it. Those behind it would mostly follow soon, and what is sent
  // again under the same ids is kept once.
  void TimeOutPending() {
    std::vector<MsgPtr> taken = TakePending();
    const Result<PubAck> timed_out =
        std::unexpected(Error("the stream did not answer in time", NATS_TIMEOUT));
    for (const MsgPtr& m : taken) {
      auto [body, id] = BodyAndId(m.get());
      on_answer(body, id, timed_out);
    }
    std::lock_guard lock(mu);
    for (const MsgPtr& m : taken) Closed(BodyAndId(m.get()).second);
  }

  void WatchDeadlines() {
    ::pthread_setname_np(::pthread_self(), "nats-deadlines");
    std::unique_lock lock(mu);
    while (!stopping) {
      if (deadlines.empty()) {
        watching = false;
        due_cv.wait(lock, [&] { return stopping || !deadlines.empty(); });
        watching = true;
        continue;
      }
      // Rounded up to a tick, so that the deadlines of a tick are looked at together.
      auto since = deadlines.front().first.time_since_epoch();
      auto due = Clock::time_point(((since + tick - Clock::duration(1)) / tick) * tick);
      if (Clock::now() < due) {
        due_cv.wait_until(lock, due, [&] { return stopping; });
        continue;
      }
      lock.unlock();
      TimeOutPending();
      lock.lock();
      // An answer on its way in leaves its deadline behind for a moment: look again a tick later.
      if (!deadlines.empty() && deadlines.front().first <= Clock::now())
        due_cv.wait_for(lock, tick, [&] { return stopping; });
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
  auto impl = std::make_unique<AsyncStore::Impl>();
  impl->on_answer = std::move(options.on_answer);
  impl->timeout = std::max(options.timeout, std::chrono::milliseconds(1));
  impl->tick = std::clamp(impl->timeout / 8, std::chrono::milliseconds(1), std::chrono::milliseconds(250));
  jsOptions o;
  jsOptions_Init(&o);
  auto pending = Narrow<std::int64_t>(options.max_pending);
  if (!pending) return Fail("nats: too many pending stored publications");
  o.PublishAsync.MaxPending = *pending;
  o.PublishAsync.AckHandler = &AsyncStore::Impl::OnAnswer;
  o.PublishAsync.AckHandlerClosure = impl.get();
  o.PublishAsync.StallWait = impl->timeout.count();
  if (natsStatus s = natsConnection_JetStream(&impl->js, conn, &o); s != NATS_OK) {
    impl->js = nullptr;
    return std::unexpected(StatusError(s));
  }
  impl->deadline_thread = std::thread([p = impl.get()] { p->WatchDeadlines(); });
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
  if (s != NATS_OK) return std::unexpected(StatusError(s));
  {
    // Counted before it goes: its answer may come before the library returns.
    std::lock_guard lock(impl_->mu);
    auto entry = impl_->open.try_emplace(msg_id).first;
    ++entry->second.unanswered;
    ++entry->second.deadlines;
    ++impl_->unanswered;
    impl_->deadlines.emplace_back(Impl::Clock::now() + impl_->timeout, &*entry);
    if (!impl_->watching) impl_->due_cv.notify_one();
  }
  jsPubOptions o;
  jsPubOptions_Init(&o);  // no wait of the library's own: see Impl
  natsMsg* given = m;
  s = js_PublishMsgAsync(impl_->js, &given, &o);
  if (s == NATS_OK) {
    (void)msg.release();  // the library's now
    impl_->published.store(true, std::memory_order_release);
    return {};
  }
  std::lock_guard lock(impl_->mu);
  impl_->Closed(msg_id);
  return std::unexpected(StatusError(s));
}

bool AsyncStore::Complete(std::chrono::milliseconds limit) {
  std::unique_lock lock(impl_->mu);
  return impl_->done_cv.wait_for(lock, limit, [&] { return impl_->unanswered == 0; });
}

std::vector<std::pair<std::string, std::string>> AsyncStore::TakeUnanswered() {
  impl_->StopWatching();
  std::vector<std::pair<std::string, std::string>> out;
  for (const MsgPtr& m : impl_->TakePending()) {
    auto [body, id] = Impl::BodyAndId(m.get());
    out.emplace_back(std::string(body), std::string(id));
  }
  // An answer being handed over right now finishes before this returns: none comes after.
  if (impl_->published.load(std::memory_order_acquire)) js_PublishAsyncComplete(impl_->js, nullptr);
  std::lock_guard lock(impl_->mu);
  impl_->open.clear();
  impl_->deadlines.clear();
  impl_->unanswered = 0;
  impl_->done_cv.notify_all();
  return out;
}

}  // namespace plindor::nats
