// The operation log: after the handler chain, every API request becomes an administrator
// operation record (secrets replaced by the placeholder), one access-log line, and a publication
// of the record on NATS that the request does not wait for. A fault in the chain skips all three.
// Requests without a logged-in administrator keep to a rate of their client address, lines
// (log/access_limit.hpp) and records (kAnonymousRecordsPerAddress) each: past it the lines are
// counted in the access log and the records, neither built nor published, in a main-log line a
// second. Records with an administrator's id (one who acted, or whose signed token was refused)
// and logins whose password was checked (RecordAlways) are always published.
// The record's place in the order of records, and its timestamp, are taken before the answer is
// written (a streamed answer: before its last bytes); the record is built and the line written on
// the request's own thread once the answer is out (before it is written from the stop on,
// HandRecordsBeforeAnswers, and while the sink asks for it, RecordsFirst). ADMIN_MODE is read when the handler is made.
// The texts themselves are record_text.hpp's. The sinks are thread-safe.
#pragma once

#include "plindor/middleware/record_text.hpp"
#include "plindor/platform/http/context.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace plindor::middleware {

// Records of requests without an administrator published a second per client address, and the
// addresses a second told apart (those past them share one rate): a flood leaves a handful of
// rows a second in the consumer's table.
inline constexpr std::uint32_t kAnonymousRecordsPerAddress = 5;
inline constexpr std::size_t kAnonymousRecordAddresses = 256;

// Whose request a record is of: an administrator whose account was checked (ActedAs), or any
// other (no token, a token whose session check failed, a failed login). The sender gives each
// kind room of its own.
enum class RecordOwner { kAnonymous, kAdministrator };
// Takes the record's JSON text and returns at once; the record is sent elsewhere.
using RecordPublisher = std::function<void(std::string record, RecordOwner owner)>;

// Marks the request as made by this administrator, whose account passed its check (the permission
// check) or who just logged in: its record is the administrator's, and its access line is always
// written. A request with claims but no mark keeps their id in an anonymous record.
void ActedAs(http::Context& c, std::int64_t admin_id);
// Marks the request's record as published whatever the rate of its address: a login's whose
// password was checked, so that every password tried is audited.
void RecordAlways(http::Context& c);

class RecordSink;

// A record's place in the order records are stored in, and the timestamp taken with it.
struct RecordPlace {
  std::uint64_t number = 0;
  std::chrono::system_clock::time_point timestamp;
};

// A place held until its record comes. One never filled is given up when the slot goes, so that
// the records after it go on. Used by one thread at a time.
class RecordSlot {
 public:
  RecordSlot() = default;
  RecordSlot(RecordSink* sink, RecordPlace place) : sink_(sink), place_(place) {}
  RecordSlot(RecordSlot&& o) noexcept : sink_(std::exchange(o.sink_, nullptr)), place_(o.place_) {}
  RecordSlot& operator=(RecordSlot&& o) noexcept;
  ~RecordSlot();

  explicit operator bool() const { return sink_ != nullptr; }
  const RecordPlace& place() const { return place_; }
  // Hands the record over in its place; the slot is empty afterwards.
  void Fill(std::string record, RecordOwner owner);

 private:
  RecordSink* sink_ = nullptr;
  RecordPlace place_;
};

// Where records go, in the order their places were taken. Thread-safe.
class RecordSink {
 public:
  virtual ~RecordSink() = default;
  virtual RecordSlot Take() = 0;
  // A record made at once: its place and timestamp are taken now.
  void Send(std::string record, RecordOwner owner) { Take().Fill(std::move(record), owner); }
  // The most bytes a record may take where it is kept; a text member longer than that is cut
  // while the record is made (it could not be kept whole anyway), not escaped whole first.
  virtual std::size_t LargestRecord() const { return std::numeric_limits<std::size_t>::max(); }
  // Whether a record is to be handed over before its answer is written, now: the sink keeps it
  // where a crash cannot take it before it returns.
  virtual bool RecordsFirst() const { return false; }

 protected:
  friend class RecordSlot;
  virtual void Fill(const RecordPlace& place, std::string record, RecordOwner owner) = 0;
  virtual void GiveUp(const RecordPlace& place) = 0;
};

// Hands the records to `publish` in the order of their places (record_order.hpp): one at a time,
// outside the order's lock, on the thread that completed the places before them, so `publish`
// must return at once. A `publish` that throws loses that record only, told in the main log.
std::shared_ptr<RecordSink> InPlaceOrder(RecordPublisher publish);
// The process's RecordSender (record_sender.hpp), made at the first record, which stores them in
// the stream of the operation-log client with the topic "admin_log".
std::shared_ptr<RecordSink> OperationRecordSink();

http::Handler Logger(std::shared_ptr<RecordSink> sink);
http::Handler Logger(RecordPublisher publish);

// The stop, for every Logger of the process: from now on a request's record is handed to its sink
// before its answer is written (a streamed answer's, whose bytes go out while its chain runs, once
// the chain is done, as before), so that the process may end once the answer is out.
void HandRecordsBeforeAnswers();
// Waits until every request whose answer may have gone out before its record has handed that
// record over (or ended without one), or the deadline; true when none is left.
bool WaitForRecordsHandedOver(std::chrono::steady_clock::time_point deadline);

}  // namespace plindor::middleware
