// Sends the operation records to their stream from one background thread. An administrator's
// record is stored with the stream's acknowledgement under an id of its own, as many under way
// at once as the queue holds (the library's asynchronous JetStream publishing): it is stored
// once, and through the spool (RecordSenderOptions::spool) while NATS does not take it. A record
// of a request without a logged-in administrator is a plain publication, which costs the server a
// third as much, without an answer: while the stream is away (NATS answers, no stream stores) such
// a record is lost and nobody can count it. Each kind has room of its own in the bounded queue,
// and an administrator's record may also take free room of the other kind, so a flood of anonymous
// requests fills only its own. An administrator's record the server refuses, or dropped on its
// way, is logged at error level with its method, path, administrator and time; the others lost
// are counted, one line a second. Thread-safe.
//
// An administrator's record is not lost to a stall, a full queue or a stop: one that NATS did not
// store (within three quarters of `spool_after`), that finds its room full, or that is still
// waiting when the sender closes is written to the spool, and while the spool holds records every
// later one is written there by the request's own thread, before its answer (RecordsFirst): a
// record is in memory alone at most `spool_after` after its answer. A full spool makes the
// request wait for room while NATS stores records (the spool's thread frees it), and loses the
// record only when NATS stored nothing for `ack_timeout`. The spool's thread ("oplog-spool")
// sends them through a store of its own, oldest place first, under the ids they were first given (the stream keeps one copy of an id), and removes
// each once the stream stored it; what the spool held when the process ended is sent by the next.
// Only a record past the spool's bound (or that the spool failed to write) is lost, counted in
// one line a second.
//
// The order: every record takes a place (RecordOrder) when its request's answer is about to be
// written, or when it is sent; records leave for the stream in the order of their places, and
// their timestamps were read in that order. So a request sent after the answer of another, from
// any client, is stored after it with a timestamp no earlier; requests answered at the same
// moment are stored in the order they took their places. Two things reorder: a place left open
// longer than `longest_place_wait` is passed over (its record comes later, out of order), and an
// administrator's record that the stream did not acknowledge is stored when it is sent again,
// after the anonymous ones published meanwhile (the administrators' stay in their order).
#pragma once

#include "plindor/platform/utf8.hpp"

#include "plindor/middleware/logger.hpp"
#include "plindor/middleware/record_order.hpp"
#include "plindor/platform/batch_queue.hpp"
#include "plindor/platform/nats/connection.hpp"
#include "plindor/platform/spool/record_spool.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

namespace plindor::nats {
class NatsClient;
}

namespace plindor::middleware {

struct RecordSenderOptions {
  std::string topic = "admin_log";
  // Records taken and not yet sent (an administrator's: not yet stored), at most, of each kind; a
  // large letter's record counts its bytes.
  std::size_t max_records = 10'000;
  std::size_t max_bytes = 64u << 20;
  std::size_t admin_records = 10'000;
  std::size_t admin_bytes = 64u << 20;
  // How long an administrator's record waits for its acknowledgement.
  std::chrono::milliseconds ack_timeout{2'000};
  // The most an administrator's record is in memory alone after its answer: one published live
  // waits three quarters of it for its acknowledgement before it is written to the spool (while
  // its answer may still come). 0: ack_timeout. The spool's thread waits ack_timeout.
  std::chrono::milliseconds spool_after{0};
  // Between two attempts while NATS is away: doubling from the first to the longest.
  std::chrono::milliseconds first_retry{100};
  std::chrono::milliseconds longest_retry{2'000};
  // How long the records after a place not yet filled wait for it.
  std::chrono::milliseconds longest_place_wait{2'000};
  // Where an administrator's record waits when NATS cannot take it now; it outlives the sender.
  // Required.
  spool::RecordSpool* spool = nullptr;
};

// What ends a text cut to make its record fit: "...[cut: <n> bytes in all]".
std::string CutMark(std::size_t original_size);

// Makes the record's JSON text at most `limit` bytes by cutting "post_data" (or, when that is not
// what makes it large, "data", or both); a cut text keeps its start, whole characters only, and
// ends with CutMark. A text that ends with CutMark already (cut while the record was made) is cut
// again from its start, its mark still the whole's size. Every other member stays as it was.
// False, the text unchanged, when even both texts cut away do not make it fit.
bool FitRecord(std::string& record, std::size_t limit);

// The error line that is all that remains of an administrator's record the stream will not get:
// the reason, then the record's method, path, administrator and time.
void LogLost(std::string_view record, std::string_view reason);

// The records without an administrator that were lost, counted in one line a second at most
// (log/counted.hpp): their count, the first one's reason, method and path. Thread-safe.
// Those of administrators lost past the spool are counted the same way, in a line of their own.
class LossTally {
 public:
  enum class Kind { kAnonymous, kAdministrators };
  explicit LossTally(Kind kind = Kind::kAnonymous) : kind_(kind) {}
  void Count(std::string_view record, std::string_view reason);
  std::uint64_t total() const { return total_.load(); }

 private:
  const Kind kind_;
  std::atomic<std::uint64_t> total_{0};
};

class RecordSender : public RecordSink {
 public:
  // `client` and the spool outlive the sender; without a spool it panics.
  explicit RecordSender(nats::NatsClient& client, RecordSenderOptions options = {});
  // Gives up at once on what is still waiting (each logged as lost).
  ~RecordSender() override;  // what waits goes to the spool
  RecordSender(const RecordSender&) = delete;
  RecordSender& operator=(const RecordSender&) = delete;

  RecordSlot Take() override;
  std::size_t LargestRecord() const override;
  // While records go to the spool (it holds some, the sender's thread is held up, the stop
  // began): an administrator's record is written there before Fill returns, so the Logger hands
  // it over before the answer.
  bool RecordsFirst() const override;
  RecordPublisher Publisher();

  // Waits at most `limit` for every place taken before the call to be filled (or given up), the
  // records to be published, and every administrator's record to be stored (or refused), the
  // spooled ones too.
  bool Flush(std::chrono::milliseconds limit);
  // The stop began: from now on an administrator's record is written to the spool before Fill
  // returns, as after Close, while what waits already is still sent.
  void SpoolFromNow() { stopping_ = true; }
  // The shutdown, within `limit` in all: Flush for most of it, then the records still in memory
  // and every later one are written to the spool. A sender's thread held up in a write to a
  // stalled server is not waited for past `limit`: what it holds is lost, told in a line. True
  // when NATS stored every one.
  bool Close(std::chrono::milliseconds limit);
  // Records without an administrator lost since the start.
  std::uint64_t AnonymousLost() const { return anonymous_lost_.total(); }
  // Administrators' records lost past the spool since the start.
  std::uint64_t SpoolLost() const { return spool_lost_.total(); }

 protected:
  // Queues the record in its place, cut to the server's largest message when it is over; returns
  // at once.
  void Fill(const RecordPlace& place, std::string record, RecordOwner owner) override;
  void GiveUp(const RecordPlace& place) override;

 private:
  enum class Room { kAnonymous, kAdministrator };
  // A record on its way to the sender's thread. Until that thread takes it up it holds its room:
  // one dropped on the way (its hand-on threw, or never ran) is lost as any other and gives the
  // room back.
  struct Item {
    std::string record;
    std::size_t reserved = 0;  // bytes counted against the room
    RecordOwner owner = RecordOwner::kAnonymous;
    Room room = Room::kAnonymous;
    std::uint64_t place = 0;
    bool wake = false;  // no record: an answer that needs the thread came
    RecordSender* on_the_way = nullptr;

    Item() = default;
    Item(std::string r, RecordOwner o) : record(std::move(r)), owner(o) {}
    Item(Item&& o) noexcept;
    Item& operator=(Item&& o) noexcept;
    ~Item();
  };
  // An administrator's record under way: what it holds of its room.
  struct Pending {
    std::size_t reserved = 0;
    Room room = Room::kAdministrator;
    std::uint64_t place = 0;
  };
  // One whose publication failed, to be sent again under its id.
  struct Failed {
    std::uint64_t sequence = 0;
    std::string record;
  };
  // A spooled record being sent by the spool's thread, by its id.
  enum class Drained { kWaiting, kStored, kFailed };
  struct Counter {
    std::atomic<std::size_t> records{0}, bytes{0};
    bool Reserve(std::size_t bytes, std::size_t max_records, std::size_t max_bytes);
    void Release(std::size_t bytes);
  };
  bool Reserve(RecordOwner owner, std::size_t bytes, Room& room);
  void Release(Room room, std::size_t bytes);
  bool Fit(std::string& record) const;
  void Lose(const Item& item, std::string_view reason);
  void Consume(std::vector<Item>& batch);
  // Publishes one administrator's record under the id of `sequence`; one that fails before it
  // is sent is among the failed at once. Never waits: no more are under way than the rooms hold.
  void PublishAdministrators(std::uint64_t sequence, const std::string& record);
  void OnAnswer(std::string_view body, std::string_view msg_id, const Result<nats::PubAck>& answer);
  // The sequence in one of this process's ids; 0 for any other.
  std::uint64_t SequenceOf(std::string_view msg_id) const;
  void Settle(std::uint64_t sequence);
  void SettleLocked(std::uint64_t sequence);  // under pending_mu_
  // Sleeps `wait` unless the sender closes first; false then.
  bool Pause(std::chrono::milliseconds wait);
  void StopWaiting();
  // The end, once: the sender's thread and the failed ones' done, what waits in memory spooled.
  void Finish();

  // Waits for a change under pending_mu_ (see the definition).
  void WakePendingWaiters(std::condition_variable& cv);

  // The spool's side (record_spooling.cpp). Where an administrator's record goes, with a spool:
  //   kLive      NATS is connected and the spool is empty: published, stored with the stream's
  //              acknowledgement; one not stored within its time goes to the spool (kSpooling).
  //   kAway      NATS is not connected and the spool is empty: written to the spool (kSpooling).
  //   kSpooling  the spool holds records, or some are on their way to it: written behind them
  //              (by Fill itself, before the answer: SpoolsAtOnce), while the plain publications
  //              wait in their room. The spool's thread sends them,
  //              oldest first, once what was published before is answered; empty, the state is
  //              kLive (or kAway) again, and the plain publications held go.
  //   kClosed    the sender closed: straight to the spool; a plain publication is lost. From
  //              the stop's beginning (SpoolFromNow) Fill writes an administrator's record to
  //              the spool itself, as here, while the sender's thread sends what it holds.
  enum class SpoolState { kLive, kAway, kSpooling, kClosed };
  SpoolState CurrentSpoolState() const;
  bool SpoolEmpty() const;
  // Fill's choice for an administrator's record: the spool now (see RecordsFirst).
  bool SpoolsAtOnce() const;
  // Whether the spool's thread may free room: NATS stored a record within ack_timeout.
  bool Acknowledging() const;
  // Spooled records sent at once, and their bytes at most (past the first): a batch is read into
  // memory whole.
  static constexpr std::size_t kDrainBatch = 20000;
  static constexpr std::size_t kDrainBytes = 32u << 20;
  // Records without room in memory on their way to the spool, written together by their own
  // thread: a hand-on waits only while that many wait.
  static constexpr std::size_t kOverflowRecords = 512;
  // Close's time kept for writing what is left to the spool, at most.
  static constexpr std::chrono::milliseconds kSpoolingShare{500};
  // What one batch of the sender's thread writes to the spool, at its end.
  struct SpoolBatch {
    std::vector<spool::SpooledRecord> records;
    bool spooling = false;  // from one spooled record on, the rest of the batch goes behind it
    bool away = false;      // NATS was not connected when one of them was spooled
  };
  // Its order for the record of `place`, after what an earlier process left.
  std::uint64_t SpoolOrder(std::uint64_t place) const { return spool_order_base_ + place; }
  std::string MessageId(std::uint64_t sequence) const;
  spool::SpooledRecord ToSpooled(std::string record, std::uint64_t place, std::uint64_t sequence) const;
  // Fill's ways to the spool: once the sender closed, and for a record without room in memory.
  void SpoolAtOnce(const RecordPlace& place, std::string record);
  void SpoolWithoutRoom(const RecordPlace& place, std::string record);
  // On the sender's thread: true when the spool's state takes the item (spooled into `batch`,
  // held or lost), false when it is published live.
  bool TakenBySpool(Item& item, SpoolBatch& batch);
  void EndSpoolBatch(SpoolBatch& batch);
  // How long a live publication waits for its answer.
  std::chrono::milliseconds LiveAckTimeout() const;
  // On the spool's thread: opens its store, unless it is open; false when it could not.
  bool OpenDrainStore();
  // An answer to a record the spool's thread sent.
  void AnsweredFromSpool(std::string_view body, std::string_view msg_id, const Result<nats::PubAck>& answer);
  // Writes them to the spool, waiting for room while NATS stores records (and the sender is not
  // closed); what it cannot take is counted as lost. `away`: NATS is not connected, which the
  // caller knows (the connection is not asked here).
  void Spool(const std::vector<spool::SpooledRecord>& records, bool away = false);
  // Whether records have gone to the spool long enough (or NATS is away) to tell it as an error.
  bool SpoolingLong(bool away);
  // Moves the records NATS did not store to the spool, giving back their room.
  void SpoolFailed();
  // Their own thread ("oplog-failed"), which never waits on NATS: the sender's thread may be
  // held in a write to a stalled server while their time in memory runs.
  void SpoolFailedLoop();
  // The spool's thread: sends what the spool holds while NATS answers.
  void DrainSpool();
  // Sends the oldest spooled records once and removes those stored; false when some were not.
  bool DrainOnce(std::size_t most);
  // Publishes the plain publications held while the spool had records, once it has none.
  void PublishHeld();
  // Queues one wake-up for the sender's thread, unless one is queued.
  void Wake();
  void PushWake();
  // At the end: what waits in memory goes to the spool.
  void SpoolUnanswered();
  static std::int64_t Now() { return std::chrono::steady_clock::now().time_since_epoch().count(); }

  nats::NatsClient& client_;
  const RecordSenderOptions options_;
  const std::string id_prefix_;
  const std::string subject_;
  std::atomic<std::size_t> max_payload_;  // the server's largest message, as last seen
  Counter anonymous_, administrators_;
  std::atomic<bool> closing_{false};
  std::atomic<bool> stopping_{false};  // SpoolFromNow
  std::mutex pause_mu_;
  std::condition_variable pause_cv_;
  LossTally anonymous_lost_;
  // The administrators' records under way, by sequence, and those to send again.
  std::mutex pending_mu_;
  std::condition_variable settled_cv_;
  std::unordered_map<std::uint64_t, Pending> pending_;
  // Entries of pending_ settled, kept for the next records: a record under way costs no allocation.
  std::vector<std::unordered_map<std::uint64_t, Pending>::node_type> spare_pending_;
  std::vector<Failed> failed_;
  std::condition_variable failed_cv_;
  bool wake_queued_ = false;
  // The next id (taken on the consumer's thread, and by records spooled elsewhere).
  std::atomic<std::uint64_t> sequence_{0};
  // Steady clock's nanoseconds: when NATS last stored a record (the start, before any), and
  // since when the sender's thread is in a batch (0 between batches).
  std::atomic<std::int64_t> last_stored_{Now()};
  std::atomic<std::int64_t> consuming_since_{0};
  spool::RecordSpool* const spool_;
  const std::uint64_t spool_order_base_;
  LossTally spool_lost_{LossTally::Kind::kAdministrators};
  // Under pending_mu_: the spooled records the spool's thread sent and waits for.
  // Found by a view of an answer's id (an answer of the spool's thread's store).
  struct IdHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view id) const { return std::hash<std::string_view>{}(id); }
  };
  std::unordered_map<std::string, Drained, IdHash, std::equal_to<>> draining_;
  std::size_t drain_unanswered_ = 0;
  std::condition_variable drain_cv_;  // an answer to one of them, a record spooled, the end
  std::atomic<bool> spool_told_{false};
  // When records began to go to the spool (steady clock's nanoseconds, 0 while it is empty): a
  // slow acknowledgement sends a few through it for a moment, which is no error to tell.
  std::atomic<std::int64_t> spool_since_{0};
  // The consumer's own: plain publications that wait, holding their room, for the spool to empty.
  std::deque<Item> held_anonymous_;  // the line that records wait in the spool was written
  std::unique_ptr<nats::AsyncStore> store_;
  std::unique_ptr<nats::AsyncStore> drain_store_;  // the spool's thread's own
  std::thread drain_thread_;
  std::thread failed_thread_;
  std::thread close_thread_;  // Close's end, which it waits for until its limit
  std::once_flag finished_;
  // Records the request threads write to the spool themselves, one commit for those that come
  // together: the first waiting writes the batch, the others wait for it (SpoolAtOnce).
  std::mutex group_mu_;
  std::condition_variable group_cv_;
  std::vector<spool::SpooledRecord> group_;
  std::uint64_t group_number_ = 0;   // the batch gathering now
  std::uint64_t group_written_ = 0;  // the batches before this one are written
  bool group_writing_ = false;
  // Records without room, handed on in their places, to the spool; counted until written there.
  std::atomic<std::size_t> overflow_waiting_{0};
  BatchQueue<spool::SpooledRecord> overflow_;
  // Nearly last: it goes early, its thread consuming what is left while the rest is still there.
  BatchQueue<Item> queue_;
  // After the queue it hands on to, so that it goes first.
  RecordOrder order_;
};

// The spool of the process's sender, and its RecordSenderOptions::spool_after: given at start-up,
// before its first call. It lives with the process.
void UseOperationRecordSpool(std::unique_ptr<spool::RecordSpool> spool, std::chrono::milliseconds spool_after);
// The process's sender, on the operation-log client config::Nats(); made by the first call.
RecordSender& OperationRecords();
// The stop's beginning for the process's sender, when one was made (RecordSender::SpoolFromNow).
void SpoolOperationRecordsFromNow();
// The shutdown of the process's sender, when one was made (see RecordSender::Close).
bool CloseOperationRecords(std::chrono::milliseconds limit);

}  // namespace plindor::middleware
