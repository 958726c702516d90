#include "plindor/middleware/record_sender.hpp"

#include "plindor/config/nats.hpp"
#include "plindor/nats/client.hpp"
#include "plindor/platform/json/write.hpp"
#include "plindor/platform/log/log.hpp"
#include "plindor/platform/nats/connection.hpp"

#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>
#include <fmt/format.h>

#include <algorithm>
#include <random>
#include <utility>
#include <vector>

namespace plindor::middleware {

namespace {

// Room for the header Nats-Msg-Id, which counts against the server's largest message.
constexpr std::size_t kHeaderRoom = 1024;
// Records sent before their acknowledgements are waited for, as many as the queue holds: the
// stream stores the first while the last are still being sent.
constexpr std::size_t kWindow = 10'000;

// The size `text` takes inside a JSON string.
std::size_t EscapedSize(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  json::AppendString(out, text);
  return out.size() - 2;
}

// Back to the start of the character at `n`: a cut never splits one.
std::size_t CharBoundary(std::string_view s, std::size_t n) {
  for (int i = 0; i < 3 && n > 0 && n < s.size() && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80; ++i) --n;
  return n;
}

// Cuts the text member `key` of the record `v` so that the whole is at most `limit` bytes. When
// even the mark alone is too much, the member is left as the mark and false returned.
bool CutMember(boost::json::object& v, std::string_view key, std::string_view text, std::size_t limit,
               std::string& out) {
  boost::json::value* field = v.if_contains(key);
  if (!field) return false;
  std::string mark = CutMark(text.size());
  *field = mark;
  std::size_t base = json::Serialize(v).size();
  if (base > limit) return false;
  // The longest start whose escaped form fits in what is left; escaping only ever adds bytes.
  std::size_t room = limit - base;
  std::size_t lo = 0, hi = std::min(text.size(), room);
  while (lo < hi) {
    std::size_t mid = lo + (hi - lo + 1) / 2;
    if (EscapedSize(text.substr(0, CharBoundary(text, mid))) <= room) lo = mid;
    else hi = mid - 1;
  }
  std::string cut(text.substr(0, CharBoundary(text, lo)));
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

std::string CutMark(std::size_t original_size) { return fmt::format("...[cut: {} bytes in all]", original_size); }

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

RecordSender::RecordSender(nats::NatsClient& client, RecordSenderOptions options)
    : client_(client),
      options_(std::move(options)),
      id_prefix_(IdPrefix()),
      queue_("oplog-publish", options_.max_records, BatchQueue<Item>::WhenFull::Wait, std::chrono::milliseconds(1),
             [this](std::vector<Item>& batch, std::size_t) {
               for (std::size_t from = 0; from < batch.size(); from += kWindow) {
                 std::span<Item> window(batch.data() + from, std::min(kWindow, batch.size() - from));
                 Deliver(window);
                 for (Item& item : window) Release(item.reserved);
               }
             }) {}

RecordSender::~RecordSender() { StopWaiting(); }

void RecordSender::StopWaiting() {
  {
    std::lock_guard lock(pause_mu_);
    closing_ = true;
  }
  pause_cv_.notify_all();
}

bool RecordSender::Reserve(std::size_t bytes) {
  if (records_.fetch_add(1) >= options_.max_records) {
    records_.fetch_sub(1);
    return false;
  }
  std::size_t before = bytes_.fetch_add(bytes);
  if (before > options_.max_bytes || bytes > options_.max_bytes - before) {
    Release(bytes);
    return false;
  }
  return true;
}

void RecordSender::Release(std::size_t bytes) {
  bytes_.fetch_sub(bytes);
  records_.fetch_sub(1);
}

bool RecordSender::Fit(std::string& record) const {
  std::size_t max = client_.MaxPayload();
  if (max == 0) return true;  // no server seen yet: it judges
  return FitRecord(record, max > kHeaderRoom ? max - kHeaderRoom : 0);
}

void RecordSender::Send(std::string record) {
  if (closing_) return LogLost(record, "the back end is stopping");
  if (!Fit(record)) return LogLost(record, "larger than NATS takes even with its texts cut");
  std::size_t bytes = record.size();
  // The queue itself never fills: no more records are taken than it holds.
  if (!Reserve(bytes)) {
    return LogLost(record,
                   fmt::format("the queue is full: {} records of {} bytes wait", records_.load(), bytes_.load()));
  }
  queue_.Push(Item{std::move(record), bytes});
}

RecordPublisher RecordSender::Publisher() {
  return [this](std::string record) { Send(std::move(record)); };
}

bool RecordSender::Pause(std::chrono::milliseconds wait) {
  std::unique_lock lock(pause_mu_);
  return !pause_cv_.wait_for(lock, wait, [&] { return closing_.load(); });
}

void RecordSender::Deliver(std::span<Item> items) {
  std::vector<Item*> left;
  for (Item& item : items) {
    // One id for every attempt: the stream keeps one copy whatever reached it before.
    item.id = id_prefix_ + std::to_string(++sequence_);
    left.push_back(&item);
  }
  std::chrono::milliseconds wait = options_.first_retry;
  std::vector<Item*> sent, again;
  std::vector<nats::StoredMessage> messages;
  while (!left.empty()) {
    if (closing_) {
      for (Item* item : left) LogLost(item->record, "the back end stopped before NATS stored it");
      return;
    }
    Error failure("the connection to NATS is being made again");
    // While the library reconnects a publication would only pile up in its buffer.
    if (client_.Connected()) {
      sent.clear();
      messages.clear();
      for (Item* item : left) {
        // The server after a reconnect may take less than the one the record was cut for.
        if (!Fit(item->record)) {
          LogLost(item->record, "larger than NATS takes even with its texts cut");
          continue;
        }
        sent.push_back(item);
        messages.push_back({item->record, item->id});
      }
      std::vector<Result<>> stored = client_.PublishStoredAll(options_.topic, messages, options_.ack_timeout);
      again.clear();
      for (std::size_t i = 0; i < sent.size(); ++i) {
        if (stored[i]) continue;
        if (nats::IsRefusal(stored[i].error())) {
          LogLost(sent[i]->record, stored[i].error().message);
          continue;
        }
        failure = stored[i].error();
        again.push_back(sent[i]);
      }
      left.swap(again);
      if (left.empty()) {
        if (away_since_) {
          auto away = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                            *away_since_);
          log::Info("publish admin_log: NATS stores the records again after {}", FormatDuration(away));
          away_since_.reset();
        }
        return;
      }
    }
    if (!away_since_) {
      away_since_ = std::chrono::steady_clock::now();
      log::Error("publish admin_log err: {}; the records wait (at most {}) and are sent again in order",
                 failure.message, options_.max_records);
    }
    if (!Pause(wait)) continue;
    wait = std::min(wait * 2, options_.longest_retry);
  }
}

bool RecordSender::Flush(std::chrono::milliseconds limit) { return queue_.Flush(limit); }

bool RecordSender::Close(std::chrono::milliseconds limit) {
  bool stored = queue_.Flush(limit);
  StopWaiting();
  queue_.Flush();  // what is left is only logged now, after at most the attempt under way
  return stored;
}

namespace {

std::atomic<RecordSender*> g_records{nullptr};

}  // namespace

RecordSender& OperationRecords() {
  // Never destroyed: its thread lives with the process.
  static RecordSender* sender = [] {
    auto* s = new RecordSender(config::Nats());
    g_records.store(s);
    return s;
  }();
  return *sender;
}

bool CloseOperationRecords(std::chrono::milliseconds limit) {
  RecordSender* s = g_records.load();
  return !s || s->Close(limit);
}

}  // namespace plindor::middleware
