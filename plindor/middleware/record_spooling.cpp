// The record sender's spool side (record_sender.hpp): where an administrator's record goes while
// NATS cannot take it, and the spool's thread that sends what it holds. The live publishing is
// record_sender.cpp's.
#include "plindor/middleware/record_sender.hpp"

#include "plindor/nats/client.hpp"
#include "plindor/platform/log/counted.hpp"
#include "plindor/platform/log/log.hpp"

#include <pthread.h>
#include <sqlite3.h>

#include <fmt/format.h>

#include <algorithm>
#include <span>
#include <thread>
#include <utility>
#include <vector>

namespace plindor::middleware {

namespace {

void ReportSpooled(std::span<const log::FormLimiter::LeftOut> counted, std::uint32_t) {
  for (const auto& spooled : counted)
    log::Write(log::Level::Info,
               fmt::format("publish admin_log: {} administrators' records written to the spool", spooled.count),
               {{"count", std::to_string(spooled.count)}});
}

}  // namespace

RecordSender::SpoolState RecordSender::CurrentSpoolState() const {
  if (closing_) return SpoolState::kClosed;
  if (!SpoolEmpty()) return SpoolState::kSpooling;
  if (!client_.Connected()) return SpoolState::kAway;
  return SpoolState::kLive;
}

bool RecordSender::SpoolEmpty() const { return spool_->records() == 0 && overflow_waiting_.load() == 0; }

bool RecordSender::SpoolsAtOnce() const {
  if (closing_ || stopping_ || !SpoolEmpty()) return true;
  // The sender's thread held up in one batch (a write to a stalled server) past half the time a
  // record may be in memory alone: what is queued behind it would wait longer.
  const std::int64_t since = consuming_since_.load(std::memory_order_relaxed);
  return since != 0 && std::chrono::nanoseconds(Now() - since) > options_.spool_after / 2;
}

bool RecordSender::RecordsFirst() const { return SpoolsAtOnce(); }

bool RecordSender::Acknowledging() const {
  return std::chrono::nanoseconds(Now() - last_stored_.load(std::memory_order_relaxed)) < options_.ack_timeout;
}

void RecordSender::SpoolAtOnce(const RecordPlace& place, std::string record) {
  // The sender's thread takes no more: the record goes straight to the spool, behind those of
  // earlier places on their way there (the spool's thread may send what it holds meanwhile).
  order_.GiveUp(place.number);
  if (overflow_waiting_.load() > 0) overflow_.Flush();
  std::unique_lock lock(group_mu_);
  group_.push_back(ToSpooled(std::move(record), place.number, ++sequence_));
  const std::uint64_t mine = group_number_;
  while (group_written_ <= mine) {
    if (group_writing_) {
      group_cv_.wait(lock);
      continue;
    }
    // The first to find no batch being written writes all that gathered, its own among them.
    group_writing_ = true;
    std::vector<spool::SpooledRecord> batch;
    batch.swap(group_);
    const std::uint64_t number = group_number_++;
    lock.unlock();
    std::stable_sort(batch.begin(), batch.end(),
                     [](const spool::SpooledRecord& a, const spool::SpooledRecord& b) { return a.order < b.order; });
    Spool(batch);
    lock.lock();
    group_writing_ = false;
    group_written_ = number + 1;
    group_cv_.notify_all();
  }
  lock.unlock();
  if (spool_->closed()) {
    // The process ends in a moment, and with no spool the record has nowhere to go: the answer
    // is never written without it.
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
  }
}

void RecordSender::SpoolWithoutRoom(const RecordPlace& place, std::string record) {
  // In its place, so that the records before it are in the queue already: they go to the spool
  // behind it too, and the spool's order puts them first.
  order_.Put(place.number, [this, record = std::move(record), number = place.number]() mutable {
    ++overflow_waiting_;
    overflow_.Push(ToSpooled(std::move(record), number, ++sequence_));
  });
}

bool RecordSender::TakenBySpool(Item& item, SpoolBatch& batch) {
  if (item.owner == RecordOwner::kAdministrator) {
    SpoolFailed();
    // From one spooled record on, the rest of the batch goes behind it.
    const SpoolState state = CurrentSpoolState();
    batch.away = batch.away || state == SpoolState::kAway;
    batch.spooling = batch.spooling || state != SpoolState::kLive;
    if (!batch.spooling) return false;
    batch.records.push_back(ToSpooled(std::move(item.record), item.place, ++sequence_));
    Release(item.room, item.reserved);
    return true;
  }
  // Whether NATS is connected does not matter to a plain publication: the connection isn't asked.
  if (closing_) {
    Lose(item, "the back end stopped before NATS stored it");
    Release(item.room, item.reserved);
    return true;
  }
  // While the spool holds records NATS does not take them: a plain publication waits in its
  // room, as it would in the queue, rather than in a link that may be dropped with it.
  if (!held_anonymous_.empty() || !SpoolEmpty()) {
    held_anonymous_.push_back(std::move(item));
    return true;
  }
  return false;
}

void RecordSender::EndSpoolBatch(SpoolBatch& batch) {
  Spool(batch.records, batch.away);
  SpoolFailed();
  PublishHeld();
}

void RecordSender::PublishHeld() {
  while (!held_anonymous_.empty()) {
    Item& item = held_anonymous_.front();
    if (closing_) {
      Lose(item, "the back end stopped before NATS stored it");
    } else if (!SpoolEmpty()) {
      return;
    } else if (!Fit(item.record)) {
      Lose(item, "larger than NATS takes even with its texts cut");
    } else if (auto sent = client_.PublishQuietly(options_.topic, item.record); !sent) {
      Lose(item, sent.error().message);
    }
    Release(item.room, item.reserved);
    held_anonymous_.pop_front();
  }
}

std::chrono::milliseconds RecordSender::LiveAckTimeout() const {
  // A quarter kept for the write to the spool and the store's look at its deadlines.
  if (options_.spool_after.count() <= 0) return options_.ack_timeout;
  return std::max(options_.spool_after - options_.spool_after / 4, std::chrono::milliseconds(1));
}

bool RecordSender::OpenDrainStore() {
  if (drain_store_) return true;
  // A store of its own: its records may wait for their answers longer than the live ones, and a
  // publication of its stalled in a write never holds up the live store's (TakeUnanswered at
  // the stop waits for the one being sent). Opened at the first records to send, so that its
  // threads come only with them.
  auto store = client_.OpenAsyncStore({.max_pending = kDrainBatch,
                                       .timeout = options_.ack_timeout,
                                       .on_answer = [this](std::string_view body, std::string_view id,
                                                           const Result<nats::PubAck>& answer) {
                                         AnsweredFromSpool(body, id, answer);
                                       }});
  if (!store) {
    log::Error("publish admin_log err: {}", store.error().message);
    return false;
  }
  drain_store_ = std::move(*store);
  return true;
}

void RecordSender::AnsweredFromSpool(std::string_view body, std::string_view msg_id,
                                     const Result<nats::PubAck>& answer) {
  std::unique_lock lock(pending_mu_);
  auto it = draining_.find(msg_id);
  if (it == draining_.end()) return;  // of a batch given up already
  bool refused = !answer && nats::IsRefusal(answer.error());
  if (answer) last_stored_.store(Now(), std::memory_order_relaxed);
  // A refused one is removed from the spool too: sending it again would be refused again.
  it->second = answer || refused ? Drained::kStored : Drained::kFailed;
  if (drain_unanswered_ > 0 && --drain_unanswered_ == 0) drain_cv_.notify_all();
  lock.unlock();
  if (refused) spool_lost_.Count(body, answer.error().message);
}

std::string RecordSender::MessageId(std::uint64_t sequence) const { return fmt::format("{}{}", id_prefix_, sequence); }

spool::SpooledRecord RecordSender::ToSpooled(std::string record, std::uint64_t place, std::uint64_t sequence) const {
  return {.order = SpoolOrder(place), .subject = subject_, .msg_id = MessageId(sequence), .body = std::move(record)};
}

// Records go to the spool while NATS is away, or while it has not stored them for a while: an
// acknowledgement slower than the record's wait in memory alone sends a few through the spool for
// a moment, told only in the count of the records spooled.
// Only the clock is read: a request thread spooling at the stop must not wait on the connection.
bool RecordSender::SpoolingLong(bool away) {
  constexpr auto kLong = std::chrono::seconds(2);
  const std::int64_t now = std::chrono::steady_clock::now().time_since_epoch().count();
  std::int64_t since = 0;
  if (spool_since_.compare_exchange_strong(since, now)) since = now;
  return away || std::chrono::nanoseconds(now - since) >= kLong;
}

void RecordSender::Spool(const std::vector<spool::SpooledRecord>& records, bool away) {
  if (records.empty()) return;
  // How many go to the spool, in one line a second.
  static log::CountedBound& spooled = log::CountedBound::Make(0, 1, ReportSpooled);
  std::span<const spool::SpooledRecord> rest(records);
  auto kept = spool_->Append(rest);
  std::size_t n = kept ? *kept : 0;
  // Full, at its bound or its disk: while NATS stores records the spool's thread frees room, and
  // the record waits for it (its answer with it) rather than being lost.
  auto full = [&] { return kept || (kept.error().code & 0xff) == SQLITE_FULL; };
  while (full() && n < records.size() && !closing_ && Acknowledging()) {
    {
      std::unique_lock lock(pending_mu_);
      settled_cv_.wait_for(lock, options_.ack_timeout);
    }
    kept = spool_->Append(rest.subspan(n));
    if (kept) n += *kept;
  }
  for (std::size_t i = 0; i < n; ++i) spooled.Admit("");
  if (n > 0 && !spool_told_.load() && SpoolingLong(away) && !spool_told_.exchange(true))
    log::Error("publish admin_log err: NATS does not take the administrators' records now; they wait in the spool {} "
               "(at most {} MB) and are sent in order when it does",
               spool_->path(), spool_->max_bytes() >> 20);
  if (n < records.size()) {
    std::string reason = kept ? fmt::format("the spool is full: {} records of {} bytes wait", spool_->records(),
                                            spool_->bytes())
                              : kept.error().message;
    for (std::size_t i = n; i < records.size(); ++i) spool_lost_.Count(records[i].body, reason);
  }
  WakePendingWaiters(drain_cv_);
}

void RecordSender::SpoolFailed() {
  std::vector<spool::SpooledRecord> out;
  {
    std::lock_guard lock(pending_mu_);
    if (failed_.empty()) return;
    std::sort(failed_.begin(), failed_.end(), [](const Failed& a, const Failed& b) { return a.sequence < b.sequence; });
    for (Failed& f : failed_) {
      auto it = pending_.find(f.sequence);
      out.push_back(ToSpooled(std::move(f.record), it == pending_.end() ? 0 : it->second.place, f.sequence));
      // No longer under way: counted on their way to the spool instead, so that the spool's
      // thread, which waits for what is under way, may free room for them meanwhile.
      SettleLocked(f.sequence);
    }
    failed_.clear();
    overflow_waiting_ += out.size();
  }
  Spool(out);
  overflow_waiting_ -= out.size();
  WakePendingWaiters(settled_cv_);
}

void RecordSender::SpoolFailedLoop() {
  ::pthread_setname_np(::pthread_self(), "oplog-failed");
  for (;;) {
    {
      std::unique_lock lock(pending_mu_);
      failed_cv_.wait(lock, [&] { return closing_ || !failed_.empty(); });
      if (failed_.empty()) return;
    }
    SpoolFailed();
  }
}

void RecordSender::DrainSpool() {
  ::pthread_setname_np(::pthread_self(), "oplog-spool");
  std::chrono::milliseconds wait = options_.first_retry;
  bool failing = false;
  while (!closing_) {
    {
      std::unique_lock lock(pending_mu_);
      drain_cv_.wait(lock, [&] { return closing_ || !SpoolEmpty(); });
      // What was published before the spool took records is answered (or spooled) first: the
      // spool's go after it. Nothing new is published meanwhile, so this ends within a time-out.
      settled_cv_.wait(lock, [&] { return closing_ || (pending_.empty() && failed_.empty()); });
    }
    if (closing_) break;
    if (!client_.Connected()) {
      if (!Pause(wait)) break;
      wait = std::min(wait * 2, options_.longest_retry);
      continue;
    }
    // After a failure one record probes the way, rather than a batch sent into a stalled link.
    if (DrainOnce(failing ? 1 : kDrainBatch)) {
      failing = false;
      wait = options_.first_retry;
    } else {
      failing = true;
      if (!Pause(wait)) break;
      wait = std::min(wait * 2, options_.longest_retry);
    }
    if (SpoolEmpty()) {
      spool_since_.store(0);
      if (spool_told_.exchange(false)) log::Info("publish admin_log: NATS stored every record the spool held");
      Wake();  // the plain publications held meanwhile go now
    }
    WakePendingWaiters(settled_cv_);  // a Flush waits for the spool to empty
  }
}

bool RecordSender::DrainOnce(std::size_t most) {
  if (!OpenDrainStore()) return false;
  auto batch = spool_->Oldest(most, kDrainBytes);
  if (!batch) {
    log::Error("publish admin_log err: {}", batch.error().message);
    return false;
  }
  {
    std::lock_guard lock(pending_mu_);
    for (const spool::SpooledRecord& r : *batch) draining_[r.msg_id] = Drained::kWaiting;
    drain_unanswered_ = batch->size();
  }
  auto answered_now = [&](const spool::SpooledRecord& r, Drained state) {
    std::lock_guard lock(pending_mu_);
    draining_[r.msg_id] = state;
    --drain_unanswered_;
  };
  const std::size_t largest = LargestRecord();
  for (spool::SpooledRecord& r : *batch) {
    // At the stop the rest stay in the spool for the next start: a link that stalls makes each
    // publication wait for room, and the stop must not wait for a batch of them.
    if (closing_) {
      answered_now(r, Drained::kFailed);
      continue;
    }
    // The server now may take less than the one the record was cut for.
    if (!FitRecord(r.body, largest)) {
      spool_lost_.Count(r.body, "larger than NATS takes even with its texts cut");
      answered_now(r, Drained::kStored);
      continue;
    }
    auto sent = drain_store_->Publish(r.subject, r.body, r.msg_id);
    if (sent) continue;
    bool refused = nats::IsRefusal(sent.error());
    if (refused) spool_lost_.Count(r.body, sent.error().message);
    answered_now(r, refused ? Drained::kStored : Drained::kFailed);
  }
  std::vector<std::int64_t> done;
  bool all = true;
  {
    // Every publication is answered within the store's time-out; the wait past it is a margin.
    std::unique_lock lock(pending_mu_);
    drain_cv_.wait_for(lock, options_.ack_timeout * 4 + std::chrono::seconds(1),
                       [&] { return closing_ || drain_unanswered_ == 0; });
    for (const spool::SpooledRecord& r : *batch) {
      auto it = draining_.find(r.msg_id);
      if (it != draining_.end() && it->second == Drained::kStored) done.push_back(r.row);
      else all = false;
    }
    draining_.clear();
    drain_unanswered_ = 0;
  }
  auto removed = spool_->Remove(done);
  if (!removed) {
    log::Error("publish admin_log err: {}", removed.error().message);
    return false;
  }
  return all;
}

void RecordSender::SpoolUnanswered() {
  overflow_.Flush();
  // The spool's thread is not waited for: it may be in a write to a stalled link, which holds it
  // up to the connection's write deadline, and what it sends stays in the spool until the stream
  // stored it; its answers come to a store of its own. No answer comes after this: what is still
  // unanswered, and what failed, is all that waits.
  auto unanswered = store_->TakeUnanswered();
  std::vector<spool::SpooledRecord> out;
  {
    std::lock_guard lock(pending_mu_);
    for (auto& [body, id] : unanswered) {
      auto it = pending_.find(SequenceOf(id));
      if (it == pending_.end()) continue;
      out.push_back(ToSpooled(std::move(body), it->second.place, it->first));
    }
    for (Failed& f : failed_) {
      auto it = pending_.find(f.sequence);
      out.push_back(ToSpooled(std::move(f.record), it == pending_.end() ? 0 : it->second.place, f.sequence));
    }
    failed_.clear();
    for (auto& [sequence, p] : pending_) Release(p.room, p.reserved);
    pending_.clear();
  }
  settled_cv_.notify_all();
  // The plain publications still held are counted as lost on the sender's own thread.
  PushWake();
  queue_.Flush();
  std::stable_sort(out.begin(), out.end(),
                   [](const spool::SpooledRecord& a, const spool::SpooledRecord& b) { return a.order < b.order; });
  Spool(out);
  log::WriteCountsNow();
}


}  // namespace plindor::middleware
