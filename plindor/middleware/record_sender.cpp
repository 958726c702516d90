#include "plindor/middleware/record_sender.hpp"

#include "plindor/config/nats.hpp"
#include "plindor/nats/client.hpp"
#include "plindor/platform/json/write.hpp"
#include "plindor/platform/log/counted.hpp"
#include "plindor/platform/log/log.hpp"
#include "plindor/platform/nats/connection.hpp"

#include <pthread.h>

#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>
#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <future>
#include <limits>
#include <random>
#include <utility>
#include <vector>

namespace plindor::middleware {

namespace {

// Room for the header Nats-Msg-Id, which counts against the server's largest message.
constexpr std::size_t kHeaderRoom = 1024;

// Settled entries of the records under way kept for reuse: about as many as are under way at a burst.
constexpr std::size_t kSparePending = 1024;

// CutMark's text before and after the size.
constexpr std::string_view kCutOpen = "...[cut: ", kCutClose = " bytes in all]";

// A text that already ends with CutMark (cut while its record was made): its start without the
// mark, and the size of the whole it was cut from.
std::pair<std::string_view, std::size_t> Uncut(std::string_view text) {
  if (!text.ends_with(kCutClose)) return {text, text.size()};
  std::string_view rest = text.substr(0, text.size() - kCutClose.size());
  std::size_t digits = rest.size() - std::min(rest.size(), rest.find_last_not_of("0123456789") + 1);
  std::size_t whole = 0;
  const char* end = rest.data() + rest.size();
  if (digits == 0 || !rest.substr(0, rest.size() - digits).ends_with(kCutOpen) ||
      std::from_chars(end - digits, end, whole).ptr != end)
    return {text, text.size()};
  return {rest.substr(0, rest.size() - digits - kCutOpen.size()), whole};
}

// Cuts the text member `key` of the record `v` so that the whole is at most `limit` bytes. When
// even the mark alone is too much, the member is left as the mark and false returned.
bool CutMember(boost::json::object& v, std::string_view key, std::string_view member, std::size_t limit,
               std::string& out) {
  boost::json::value* field = v.if_contains(key);
  if (!field) return false;
  auto [text, whole] = Uncut(member);
  std::string mark = CutMark(whole);
  *field = mark;
  std::size_t base = json::Serialize(v).size();
  if (base > limit) return false;
  std::string cut(text.substr(0, json::EscapedPrefix(text, limit - base)));
  cut += mark;
  *field = std::move(cut);
  out = json::Serialize(v);
  return out.size() <= limit;
}

std::string TextMember(const boost::json::object& o, std::string_view key) {
  const boost::json::value* v = o.if_contains(key);
  return v && v->is_string() ? std::string(v->as_string()) : std::string();
}

}  // namespace

void LogLost(std::string_view record, std::string_view reason) {
  std::string message = fmt::format("publish admin_log err: record lost ({})", reason);
  boost::system::error_code ec;
  boost::json::value v = boost::json::parse(record, ec);
  if (ec || !v.is_object()) return log::Write(log::Level::Error, message, {{"bytes", std::to_string(record.size())}});
  const boost::json::object& o = v.as_object();
  const boost::json::value* admin = o.if_contains("admin_id");
  log::Write(log::Level::Error, message,
             {{"method", TextMember(o, "method")},
              {"path", TextMember(o, "path")},
              {"admin_id", std::to_string(admin && admin->is_int64() ? admin->as_int64() : 0)},
              {"timestamp", TextMember(o, "timestamp")}});
}

namespace {

// Ids of this process's records: a random prefix, so that two back ends (or one restarted)
// never share one within the stream's duplicate window.
std::string IdPrefix() {
  std::random_device rd;
  std::uint64_t r = (static_cast<std::uint64_t>(rd()) << 32) | rd();
  return fmt::format("{:016x}-", r);
}

}  // namespace

std::string CutMark(std::size_t original_size) { return fmt::format("{}{}{}", kCutOpen, original_size, kCutClose); }

bool FitRecord(std::string& record, std::size_t limit) {
  if (record.size() <= limit) return true;
  boost::system::error_code ec;
  boost::json::value parsed = boost::json::parse(record, ec);
  if (ec || !parsed.is_object()) return false;
  boost::json::object& o = parsed.as_object();
  std::string post = TextMember(o, "post_data"), data = TextMember(o, "data");
  std::string out;
  // The request's body first: it is what makes a letter's record large. Then the answer alone
  // (an export's file), then both.
  bool fits = CutMember(o, "post_data", post, limit, out);
  if (!fits) {
    o["post_data"] = post;
    fits = CutMember(o, "data", data, limit, out);
  }
  if (!fits) {
    o["post_data"] = CutMark(post.size());
    fits = CutMember(o, "data", data, limit, out);
  }
  if (fits) record = std::move(out);
  return fits;
}

namespace {

// The parts of a lost record's example: its reason, method and path.
constexpr char kPartEnd = '\0';

// The parts of an example, in the order LossTally::Count wrote them.
struct LossParts {
  std::string reason, method, path;
};

LossParts SplitParts(std::string_view parts) {
  auto part = [&parts] {
    std::string_view p = parts.substr(0, parts.find(kPartEnd));
    parts.remove_prefix(std::min(parts.size(), p.size() + 1));
    return std::string(p);
  };
  LossParts out;
  out.reason = part();
  out.method = part();
  out.path = part();
  return out;
}

void ReportSpoolLosses(std::span<const log::FormLimiter::LeftOut> counted, std::uint32_t) {
  for (const auto& lost : counted) {
    LossParts p = SplitParts(lost.example);
    log::Write(log::Level::Error,
               fmt::format("publish admin_log err: {} administrators' records lost ({})", lost.count, p.reason),
               {{"count", std::to_string(lost.count)}, {"method", p.method}, {"path", p.path}});
  }
}

void ReportLosses(std::span<const log::FormLimiter::LeftOut> counted, std::uint32_t) {
  for (const auto& lost : counted) {
    LossParts p = SplitParts(lost.example);
    log::Write(log::Level::Error,
               fmt::format("publish admin_log err: {} records without an administrator lost ({})", lost.count,
                           p.reason),
               {{"count", std::to_string(lost.count)}, {"method", p.method}, {"path", p.path}});
  }
}

}  // namespace

void LossTally::Count(std::string_view record, std::string_view reason) {
  // Every loss of the process in one count, whatever its reason: the line tells the first one's.
  static log::CountedBound& anonymous = log::CountedBound::Make(0, 1, ReportLosses);
  static log::CountedBound& administrators = log::CountedBound::Make(0, 1, ReportSpoolLosses);
  log::CountedBound& losses = kind_ == Kind::kAnonymous ? anonymous : administrators;
  total_.fetch_add(1, std::memory_order_relaxed);
  losses.Admit("", [&] {
    // Only the first of each line is read: parsing every lost record would cost more than the
    // record did.
    boost::system::error_code ec;
    boost::json::value v = boost::json::parse(record, ec);
    const boost::json::object* o = ec ? nullptr : v.if_object();
    std::string example(reason);
    example += kPartEnd;
    if (o) example += TextMember(*o, "method");
    example += kPartEnd;
    if (o) example += TextMember(*o, "path");
    return example;
  });
}

bool RecordSender::Counter::Reserve(std::size_t bytes, std::size_t max_records, std::size_t max_bytes) {
  if (records.fetch_add(1) >= max_records) {
    records.fetch_sub(1);
    return false;
  }
  std::size_t before = this->bytes.fetch_add(bytes);
  if (before > max_bytes || bytes > max_bytes - before) {
    Release(bytes);
    return false;
  }
  return true;
}

void RecordSender::Counter::Release(std::size_t bytes) {
  this->bytes.fetch_sub(bytes);
  records.fetch_sub(1);
}

RecordSender::RecordSender(nats::NatsClient& client, RecordSenderOptions options)
    : client_(client),
      options_(std::move(options)),
      id_prefix_(IdPrefix()),
      subject_(client_.Subject(options_.topic)),
      max_payload_(client_.MaxPayload()),
      spool_(options_.spool ? options_.spool : (log::Panicf("publish admin_log err: no spool"), nullptr)),
      spool_order_base_(spool_->opened_order()),
      overflow_("oplog-overflow", kOverflowRecords, BatchQueue<spool::SpooledRecord>::WhenFull::Wait,
                std::chrono::milliseconds(1),
                [this](std::vector<spool::SpooledRecord>& batch, std::size_t) {
                  Spool(batch);  // the queue counts what it consumed by the batch's size
                  overflow_waiting_ -= batch.size();
                }),
      // One more than both rooms hold: room for the one wake-up an answer may queue.
      queue_("oplog-publish", options_.max_records + options_.admin_records + 1, BatchQueue<Item>::WhenFull::Wait,
             std::chrono::milliseconds(1), [this](std::vector<Item>& batch, std::size_t) { Consume(batch); }),
      order_(options_.longest_place_wait) {
  // The library's bound on records under way is never what stops one: a publication waiting in
  // it would go out while the connection is being made again, ahead of those sent again.
  auto store = client_.OpenAsyncStore({.max_pending = options_.admin_records + options_.max_records + 1,
                                       .timeout = LiveAckTimeout(),
                                       .on_answer = [this](std::string_view body, std::string_view id,
                                                           const Result<nats::PubAck>& answer) {
                                         OnAnswer(body, id, answer);
                                       }});
  if (!store) log::Panicf("publish admin_log err: {}", store.error().message);
  store_ = std::move(*store);
  // What an earlier process left is sent from the start.
  drain_thread_ = std::thread([this] { DrainSpool(); });
  failed_thread_ = std::thread([this] { SpoolFailedLoop(); });
}

RecordSender::~RecordSender() {
  StopWaiting();
  order_.PassAll();
  if (close_thread_.joinable()) close_thread_.join();
  Finish();
  if (drain_thread_.joinable()) drain_thread_.join();
}

void RecordSender::Finish() {
  std::call_once(finished_, [this] {
    queue_.Flush();  // what is left only goes to the spool now, after at most the attempt under way
    if (failed_thread_.joinable()) failed_thread_.join();
    SpoolUnanswered();
  });
}

void RecordSender::StopWaiting() {
  {
    std::lock_guard lock(pause_mu_);
    closing_ = true;
  }
  pause_cv_.notify_all();
  WakePendingWaiters(drain_cv_);
  WakePendingWaiters(failed_cv_);
  settled_cv_.notify_all();
}

void RecordSender::WakePendingWaiters(std::condition_variable& cv) {
  // The waiters under pending_mu_ also read what it does not guard (closing_, the spool's
  // counts): once the lock was ours, each is asleep or has not checked yet, so none misses this.
  { std::lock_guard lock(pending_mu_); }
  cv.notify_all();
}

bool RecordSender::Reserve(RecordOwner owner, std::size_t bytes, Room& room) {
  if (owner == RecordOwner::kAdministrator &&
      administrators_.Reserve(bytes, options_.admin_records, options_.admin_bytes)) {
    room = Room::kAdministrator;
    return true;
  }
  // An administrator's record takes the other room when its own is full: the anonymous
  // records are the ones refused first.
  room = Room::kAnonymous;
  return anonymous_.Reserve(bytes, options_.max_records, options_.max_bytes);
}

void RecordSender::Release(Room room, std::size_t bytes) {
  (room == Room::kAdministrator ? administrators_ : anonymous_).Release(bytes);
}

std::size_t RecordSender::LargestRecord() const {
  std::size_t max = max_payload_.load(std::memory_order_relaxed);
  if (max == 0) return std::numeric_limits<std::size_t>::max();  // no server seen yet: it judges
  return max > kHeaderRoom ? max - kHeaderRoom : 0;
}

bool RecordSender::Fit(std::string& record) const { return FitRecord(record, LargestRecord()); }

void RecordSender::Lose(const Item& item, std::string_view reason) {
  if (item.owner == RecordOwner::kAdministrator) LogLost(item.record, reason);
  else anonymous_lost_.Count(item.record, reason);
}

RecordSlot RecordSender::Take() { return RecordSlot(this, order_.Take()); }

void RecordSender::GiveUp(const RecordPlace& place) { order_.GiveUp(place.number); }

void RecordSender::Fill(const RecordPlace& place, std::string record, RecordOwner owner) {
  Item item(std::move(record), owner);
  auto lose = [&](std::string_view reason) {
    Lose(item, reason);
    order_.GiveUp(place.number);
  };
  const bool spooled = owner == RecordOwner::kAdministrator;
  if (spooled && SpoolsAtOnce()) return SpoolAtOnce(place, std::move(item.record));
  if (closing_) return lose("the back end is stopping");
  if (!Fit(item.record)) return lose("larger than NATS takes even with its texts cut");
  item.reserved = item.record.size();
  item.place = place.number;
  // The queue itself never fills: no more records are taken than it holds.
  if (!Reserve(owner, item.reserved, item.room)) {
    if (spooled) return SpoolWithoutRoom(place, std::move(item.record));
    return lose(owner == RecordOwner::kAdministrator
                    ? fmt::format("the queue is full: {} records of {} bytes wait",
                                  administrators_.records.load() + anonymous_.records.load(),
                                  administrators_.bytes.load() + anonymous_.bytes.load())
                    : fmt::format("the queue is full: {} records of {} bytes wait", anonymous_.records.load(),
                                  anonymous_.bytes.load()));
  }
  item.on_the_way = this;
  order_.Put(place.number, [this, item = std::move(item)]() mutable { queue_.Push(std::move(item)); });
}

RecordSender::Item::Item(Item&& o) noexcept
    : record(std::move(o.record)),
      reserved(o.reserved),
      owner(o.owner),
      room(o.room),
      place(o.place),
      wake(o.wake),
      on_the_way(std::exchange(o.on_the_way, nullptr)) {}

RecordSender::Item& RecordSender::Item::operator=(Item&& o) noexcept {
  if (this != &o) {
    Item dropped(std::move(*this));
    record = std::move(o.record);
    reserved = o.reserved;
    owner = o.owner;
    room = o.room;
    place = o.place;
    wake = o.wake;
    on_the_way = std::exchange(o.on_the_way, nullptr);
  }
  return *this;
}

RecordSender::Item::~Item() {
  if (RecordSender* sender = std::exchange(on_the_way, nullptr)) {
    sender->Lose(*this, "dropped on its way to the sender (a hand-on failed)");
    sender->Release(room, reserved);
  }
}

RecordPublisher RecordSender::Publisher() {
  return [this](std::string record, RecordOwner owner) { Send(std::move(record), owner); };
}

bool RecordSender::Pause(std::chrono::milliseconds wait) {
  std::unique_lock lock(pause_mu_);
  return !pause_cv_.wait_for(lock, wait, [&] { return closing_.load(); });
}

void RecordSender::Consume(std::vector<Item>& batch) {
  bool payload_read = false;
  SpoolBatch spooled;
  // Fill sends an administrator's record to the spool itself while a batch takes long (a write
  // to a stalled server): what is queued meanwhile would wait in memory alone.
  consuming_since_.store(Now());
  struct Done {
    std::atomic<std::int64_t>& since;
    ~Done() { since.store(0); }
  } done{consuming_since_};
  PublishHeld();
  for (Item& item : batch) {
    item.on_the_way = nullptr;  // taken up: from here on each path below gives its room back
    if (item.wake) {
      std::lock_guard lock(pending_mu_);
      wake_queued_ = false;
      continue;
    }
    if (TakenBySpool(item, spooled)) continue;
    // Read here, where waiting for the connection's lock is no one's loss: a request thread that
    // asked would wait behind a write to a stalled server. A batch that only spools never asks,
    // so that a stop finds this thread free while another's write stalls.
    if (!std::exchange(payload_read, true)) max_payload_ = client_.MaxPayload();
    // The server after a reconnect may take less than the one the record was cut for.
    if (!Fit(item.record)) {
      Lose(item, "larger than NATS takes even with its texts cut");
      Release(item.room, item.reserved);
      continue;
    }
    if (item.owner == RecordOwner::kAnonymous) {
      if (auto sent = client_.PublishQuietly(options_.topic, item.record); !sent) Lose(item, sent.error().message);
      Release(item.room, item.reserved);
      continue;
    }
    std::uint64_t sequence = ++sequence_;
    {
      std::lock_guard lock(pending_mu_);
      Pending p{item.reserved, item.room, item.place};
      if (spare_pending_.empty()) {
        pending_.emplace(sequence, p);
      } else {
        auto node = std::move(spare_pending_.back());
        spare_pending_.pop_back();
        node.key() = sequence;
        node.mapped() = p;
        pending_.insert(std::move(node));
      }
    }
    PublishAdministrators(sequence, item.record);
  }
  EndSpoolBatch(spooled);
}

void RecordSender::PublishAdministrators(std::uint64_t sequence, const std::string& record) {
  // One id for every attempt: the stream keeps one copy whatever reached it before. Written
  // into the publishing thread's own buffer: Publish copies what it keeps.
  thread_local std::string id;
  id.assign(id_prefix_);
  fmt::format_to(std::back_inserter(id), "{}", sequence);
  auto sent = store_->Publish(subject_, record, id);
  if (sent) return;
  if (nats::IsRefusal(sent.error())) {
    LogLost(record, sent.error().message);
    return Settle(sequence);
  }
  {
    std::lock_guard lock(pending_mu_);
    failed_.push_back({sequence, record});
  }
  failed_cv_.notify_one();
}

void RecordSender::Settle(std::uint64_t sequence) {
  std::lock_guard lock(pending_mu_);
  SettleLocked(sequence);
}

void RecordSender::SettleLocked(std::uint64_t sequence) {
  auto it = pending_.find(sequence);
  if (it == pending_.end()) return;
  Release(it->second.room, it->second.reserved);
  auto node = pending_.extract(it);
  if (spare_pending_.size() < kSparePending) spare_pending_.push_back(std::move(node));
  if (pending_.empty()) settled_cv_.notify_all();
}

std::uint64_t RecordSender::SequenceOf(std::string_view msg_id) const {
  std::uint64_t sequence = 0;
  if (msg_id.starts_with(id_prefix_)) {
    std::string_view n = msg_id.substr(id_prefix_.size());
    std::from_chars(n.data(), n.data() + n.size(), sequence);
  }
  return sequence;
}

void RecordSender::OnAnswer(std::string_view body, std::string_view msg_id, const Result<nats::PubAck>& answer) {
  std::uint64_t sequence = SequenceOf(msg_id);
  if (answer) {
    last_stored_.store(Now(), std::memory_order_relaxed);
    return Settle(sequence);
  }
  if (nats::IsRefusal(answer.error())) {
    LogLost(body, answer.error().message);
    return Settle(sequence);
  }
  {
    std::lock_guard lock(pending_mu_);
    if (!pending_.contains(sequence)) return;
    failed_.push_back({sequence, std::string(body)});
  }
  failed_cv_.notify_one();
}

void RecordSender::Wake() {
  {
    std::lock_guard lock(pending_mu_);
    if (std::exchange(wake_queued_, true)) return;
  }
  PushWake();
}

void RecordSender::PushWake() {
  // The sender's thread may be asleep with nothing queued: one wake-up at a time.
  Item item;
  item.wake = true;
  queue_.Push(std::move(item));
}

bool RecordSender::Flush(std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  if (!order_.WaitPassed(deadline)) return false;
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  if (!queue_.Flush(std::max(left, std::chrono::milliseconds(0)))) return false;
  std::unique_lock lock(pending_mu_);
  return settled_cv_.wait_until(lock, deadline, [&] {
    return pending_.empty() && failed_.empty() && SpoolEmpty();
  });
}

bool RecordSender::Close(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // The last part of the time is for writing what is left to the spool.
  bool stored = Flush(limit - std::min(limit / 4, kSpoolingShare));
  StopWaiting();
  order_.PassAll();
  if (close_thread_.joinable()) return stored;  // closed already
  // On a thread of its own: a write to a stalled server holds the sender's thread (and the
  // store's unanswered records) up to the connection's write deadline, past the stop's.
  auto done = std::make_shared<std::promise<void>>();
  std::future<void> finished = done->get_future();
  close_thread_ = std::thread([this, done] {
    ::pthread_setname_np(::pthread_self(), "oplog-close");
    Finish();
    done->set_value();
  });
  if (finished.wait_until(deadline) != std::future_status::ready)
    log::Error("publish admin_log err: the stop's time ran out while NATS held the sender; {} records in memory "
               "may be lost",
               administrators_.records.load() + anonymous_.records.load());
  return stored;
}

namespace {

std::atomic<RecordSender*> g_records{nullptr};
constexpr std::chrono::milliseconds kSpoolClosingShare{500};
std::unique_ptr<spool::RecordSpool> g_spool;
std::chrono::milliseconds g_spool_after{0};

}  // namespace

void UseOperationRecordSpool(std::unique_ptr<spool::RecordSpool> spool, std::chrono::milliseconds spool_after) {
  g_spool = std::move(spool);
  g_spool_after = spool_after;
}

RecordSender& OperationRecords() {
  // Never destroyed: its thread lives with the process.
  static RecordSender* sender = [] {
  auto* s = new RecordSender(config::Nats(), {.spool_after = g_spool_after, .spool = g_spool.get()});
    g_records.store(s);
    return s;
  }();
  return *sender;
}

void SpoolOperationRecordsFromNow() {
  if (RecordSender* s = g_records.load()) s->SpoolFromNow();
}

bool CloseOperationRecords(std::chrono::milliseconds limit) {
  // The last part of the time is for the spool's close, which folds its log into the file.
  RecordSender* s = g_records.load();
  bool stored = !s || s->Close(limit - std::min(limit / 5, kSpoolClosingShare));
  // A record's write still under way ends first (the spool's lock); any later one finds it closed.
  if (g_spool) g_spool->Close();
  return stored;
}

}  // namespace plindor::middleware
