#include "plindor/middleware/logger.hpp"

#include "plindor/config/env.hpp"
#include "plindor/middleware/record_order.hpp"
#include "plindor/middleware/record_sender.hpp"
#include "plindor/platform/log/access_limit.hpp"
#include "plindor/platform/log/counted.hpp"
#include "plindor/platform/log/log.hpp"
#include "plindor/utility/token.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <span>
#include <thread>
#include <utility>

namespace plindor::middleware {

namespace {

// What the logger keeps for all requests: read once, the environment does not change while serving.
struct LoggerSetup {
  std::shared_ptr<RecordSink> sink;
  std::string environment;
};

constexpr const char* kActedAsKey = "acted_as";
constexpr const char* kRecordAlwaysKey = "record_always";

void ReportUnpublished(std::span<const log::FormLimiter::LeftOut> left, std::uint32_t per_second) {
  log::AddressCounts counts = log::CountsByAddress(left);
  // Info: what a flood is kept to, not a fault.
  log::WriteOwned(log::Level::Info,
                  fmt::format("operation records not published: {} of requests without an administrator, more "
                              "than {} a second from one address",
                              counts.total, per_second),
                  {{"unpublished", std::to_string(counts.total)}, {"addresses", counts.named}});
}

// The anonymous records of one client address keep to a rate, so that a flood fills neither the
// stream nor the table its consumer writes.
bool PublishAnonymous(std::string_view address) {
  static log::CountedBound& bound =
      log::CountedBound::Make(kAnonymousRecordsPerAddress, kAnonymousRecordAddresses, ReportUnpublished);
  return bound.Admit(address);
}

struct Caller {
  std::int64_t admin_id = 0;
  RecordOwner owner = RecordOwner::kAnonymous;
};

// Claims alone are a signature and an expiry: a token whose session check failed keeps its id
// in an anonymous record, so that the auditor still sees whose token it was.
Caller CallerOf(const http::Context& c) {
  if (const auto* acted = c.Value<std::int64_t>(kActedAsKey)) return {*acted, RecordOwner::kAdministrator};
  // Pings and logins carry no claims: asking for them quietly keeps a warning per health check
  // out of the main log.
  const utility::UserClaims* claims = utility::FindUser(c);
  return {claims ? claims->ID : 0, RecordOwner::kAnonymous};
}

// The access line and the record of a finished request, once its answer is out.
void LogFinished(const LoggerSetup& setup, const http::Context& c, std::chrono::nanoseconds latency,
                 RecordSlot& slot) {
  Caller caller = CallerOf(c);
  // A record not published is not built either, and its place is given up at once: the records
  // after it need not wait for it.
  const std::string& address = c.ClientAddressKey();  // an IPv6 client by its /64
  bool published = caller.owner == RecordOwner::kAdministrator || caller.admin_id != 0 ||
                   c.Value<bool>(kRecordAlwaysKey) || PublishAnonymous(address);
  std::string record;
  {
    RequestTexts texts(c);  // its buffers given back before the record is handed on
    if (published)
      record = texts.Record(setup.environment, caller.admin_id, latency, slot.place().timestamp,
                            setup.sink->LargestRecord());
    if (caller.owner == RecordOwner::kAdministrator || log::AdmitAccess(address)) texts.WriteAccessLine(latency);
  }
  if (published) slot.Fill(std::move(record), caller.owner);
  else slot = RecordSlot();
}

// Requests whose answer may be out before their record is handed over, and whether the stop
// began: from then on a record is handed over before its answer. Each request adds itself before
// it reads the flag, and the stop sets the flag before it reads the count, so one of the two sees
// the other.
std::atomic<std::uint64_t> g_recorded_after_answer{0};
std::atomic<bool> g_records_before_answers{false};

// A request's place, taken once: by the bytes that complete a streamed answer, else when the
// chain is done, before the engine writes the answer. Shared by the request's after-answer task
// and a streamed answer.
struct Placing : std::enable_shared_from_this<Placing> {
  explicit Placing(const LoggerSetup* setup) : setup(setup) {}
  ~Placing() { Handed(); }  // an after-answer task that never ran
  const LoggerSetup* setup;
  std::chrono::nanoseconds latency{};
  http::StreamStart engine_start;  // while the chain runs: the engine's, which the logger's wraps
  RecordSlot slot;
  bool counted = false;  // among g_recorded_after_answer
  void Take() {
    if (!slot) slot = setup->sink->Take();
  }
  // Before any byte of the answer may go out with the record still to come.
  void Count() {
    if (!std::exchange(counted, true)) g_recorded_after_answer.fetch_add(1);
  }
  void Handed() {
    if (std::exchange(counted, false)) g_recorded_after_answer.fetch_sub(1);
  }
};

class PlacedStream : public http::BodyStream {
 public:
  PlacedStream(std::unique_ptr<http::BodyStream> inner, std::uint64_t length, std::shared_ptr<Placing> placing)
      : inner_(std::move(inner)), left_(length), placing_(std::move(placing)) {}
  bool Write(std::string_view bytes) override {
    left_ -= std::min<std::uint64_t>(left_, bytes.size());
    // The client may send its next request once these bytes are in.
    if (left_ == 0 && !bytes.empty()) placing_->Take();
    return inner_->Write(bytes);
  }

 private:
  std::unique_ptr<http::BodyStream> inner_;
  std::uint64_t left_;
  std::shared_ptr<Placing> placing_;
};

// Records handed to a publisher in the order of their places.
class PublisherSink : public RecordSink {
 public:
  explicit PublisherSink(RecordPublisher publish) : publish_(std::move(publish)) {}
  RecordSlot Take() override { return RecordSlot(this, order_.Take()); }

 protected:
  void Fill(const RecordPlace& place, std::string record, RecordOwner owner) override {
    order_.Put(place.number, [this, record = std::move(record), owner]() mutable { publish_(std::move(record), owner); });
  }
  void GiveUp(const RecordPlace& place) override { order_.GiveUp(place.number); }

 private:
  RecordPublisher publish_;
  RecordOrder order_;
};

// The process's sender, made at the first record; a record that comes while no NATS client can
// be had is lost, and said so.
class ProcessSink : public RecordSink {
 public:
  RecordSlot Take() override {
    try {
      return OperationRecords().Take();
    } catch (const std::exception& e) {  // no client yet: config::Nats() panics
      std::lock_guard lock(mu_);
      reason_ = e.what();
      return RecordSlot(this, RecordPlace{0, std::chrono::system_clock::now()});
    }
  }
  std::size_t LargestRecord() const override {
    try {
      return OperationRecords().LargestRecord();
    } catch (const std::exception&) {  // no client: the record is lost anyway
      return RecordSink::LargestRecord();
    }
  }
  bool RecordsFirst() const override {
    try {
      return OperationRecords().RecordsFirst();
    } catch (const std::exception&) {
      return false;
    }
  }

 protected:
  void Fill(const RecordPlace&, std::string record, RecordOwner owner) override {
    std::string reason;
    {
      std::lock_guard lock(mu_);
      reason = reason_;
    }
    if (owner == RecordOwner::kAdministrator) LogLost(record, reason);
    else lost_.Count(record, reason);
  }
  void GiveUp(const RecordPlace&) override {}

 private:
  std::mutex mu_;
  std::string reason_;
  LossTally lost_;
};

}  // namespace

RecordSlot& RecordSlot::operator=(RecordSlot&& o) noexcept {
  if (this != &o) {
    if (sink_) sink_->GiveUp(place_);
    sink_ = std::exchange(o.sink_, nullptr);
    place_ = o.place_;
  }
  return *this;
}

RecordSlot::~RecordSlot() {
  if (sink_) sink_->GiveUp(place_);
}

void RecordSlot::Fill(std::string record, RecordOwner owner) {
  if (RecordSink* sink = std::exchange(sink_, nullptr)) sink->Fill(place_, std::move(record), owner);
}

void ActedAs(http::Context& c, std::int64_t admin_id) { c.Set(kActedAsKey, admin_id); }

void RecordAlways(http::Context& c) { c.Set(kRecordAlwaysKey, true); }

std::shared_ptr<RecordSink> InPlaceOrder(RecordPublisher publish) {
  return std::make_shared<PublisherSink>(std::move(publish));
}

std::shared_ptr<RecordSink> OperationRecordSink() {
  // Never destroyed, as the sender it leads to.
  static const std::shared_ptr<RecordSink> sink(new ProcessSink, [](RecordSink*) {});
  return sink;
}

http::Handler Logger(std::shared_ptr<RecordSink> sink) {
  auto setup = std::make_shared<const LoggerSetup>(LoggerSetup{std::move(sink), config::Getenv("ADMIN_MODE")});
  return [setup](http::Context& c) {
    auto start = std::chrono::steady_clock::now();
    c.KeepStreamed(kStreamedKept);
    auto placing = std::make_shared<Placing>(setup.get());
    // The wrapper holds the place by address, which the engine's std::function keeps without an
    // allocation of its own: the engine's start is given back once the chain is done, however it
    // ends, and a streamed answer shares the place.
    struct GiveBack {
      http::Context& c;
      Placing& p;
      ~GiveBack() {
        if (p.engine_start) c.SetStreamStart(std::move(p.engine_start));
      }
    } give_back{c, *placing};
    if (c.StreamStarter()) {
      placing->engine_start = c.StreamStarter();
      c.SetStreamStart([p = placing.get()](const http::Answer& head,
                                           std::uint64_t length) -> std::unique_ptr<http::BodyStream> {
        p->Count();  // its bytes go out while the chain runs, the record after
        if (length == 0) p->Take();  // the head is the whole answer
        auto inner = p->engine_start(head, length);
        if (!inner || length == 0) return inner;
        return std::make_unique<PlacedStream>(std::move(inner), length, p->shared_from_this());
      });
    }
    c.Next();
    placing->latency =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start);
    placing->Take();
    const bool streamed = placing->counted;
    placing->Count();
    if (g_records_before_answers.load() || placing->setup->sink->RecordsFirst()) {
      // The stop (the process may end once the answer is out), or records going to the spool,
      // where the record is kept before the answer goes: the record goes first. Only a streamed
      // answer, out already, is waited for.
      if (!streamed) placing->Handed();
      LogFinished(*placing->setup, c, placing->latency, placing->slot);
      placing->Handed();
      return;
    }
    // The record is built and the line written once the answer is out: the client does not wait
    // for them. The task holds only the place, which the context keeps without an allocation.
    c.AfterAnswer([placing](const http::Context& done) {
      LogFinished(*placing->setup, done, placing->latency, placing->slot);
      placing->Handed();
    });
  };
}

void HandRecordsBeforeAnswers() { g_records_before_answers.store(true); }

bool WaitForRecordsHandedOver(std::chrono::steady_clock::time_point deadline) {
  while (g_recorded_after_answer.load() != 0) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

http::Handler Logger(RecordPublisher publish) { return Logger(InPlaceOrder(std::move(publish))); }

}  // namespace plindor::middleware
