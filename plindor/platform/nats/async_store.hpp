// Publications stored by a JetStream stream, each answered once: sent without waiting, their
// acknowledgements read as they come, with deadlines of the store's own. Opened by
// Connection::OpenAsyncStore; lives no longer than its connection. Thread-safe.
#pragma once

#include "plindor/platform/error.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The NATS C library's connection, as its header declares it.
struct __natsConnection;

namespace plindor::nats {

class AsyncStore;
struct AsyncStoreOptions;
namespace detail {
Result<std::unique_ptr<AsyncStore>> OpenAsyncStore(__natsConnection* conn, AsyncStoreOptions options);
}

// What the stream said of a stored publication.
struct PubAck {
  std::uint64_t sequence = 0;
  bool duplicate = false;  // it held a message of that id already and kept no second copy
};

// What the stream answered to one message of an AsyncStore, with the message's body and id.
// Called on the NATS library's delivery thread for an answer of the stream, and on the store's
// `nats-deadlines` thread for a time-out: two answers (of different messages) may run at once,
// and neither may wait long, since answers behind it wait too.
using StoredAnswer =
    std::function<void(std::string_view body, std::string_view msg_id, const Result<PubAck>& answer)>;

struct AsyncStoreOptions {
  // Messages unanswered at once; a publication past them waits (see AsyncStore::Publish).
  std::size_t max_pending = 10'000;
  // Answers are waited for this long: once the oldest unanswered message has waited it (looked
  // at once a tick, an eighth of it between 1 and 250 ms), every unanswered one is answered
  // "timed out". A publication past max_pending waits as long.
  std::chrono::milliseconds timeout{2'000};
  StoredAnswer on_answer;
};

// Publications to the stream that captures their subject, each answered once by `on_answer`:
// stored (with its place in the stream), refused, or failed (no answer within the time-out, no
// stream, the connection closed). `msg_id` goes in the header Nats-Msg-Id: within its duplicate
// window the stream keeps one copy of the messages of one id, so a message whose answer was lost
// can be sent again. Sent on one connection, messages are stored in the order published.
// Once the oldest unanswered publication has waited the time-out, every unanswered one is timed
// out with it. Thread-safe.
class AsyncStore {
 public:
  ~AsyncStore();  // takes back what is unanswered (TakeUnanswered), dropping it
  AsyncStore(const AsyncStore&) = delete;
  AsyncStore& operator=(const AsyncStore&) = delete;

  // Sends at once while fewer than max_pending are unanswered, else waits up to the time-out
  // for room (then fails with StatusTimeout()). A failure here means no answer will come.
  Result<> Publish(const std::string& subject, std::string_view body, const std::string& msg_id);
  // Waits at most `limit` for every message published to be answered and its answer returned.
  bool Complete(std::chrono::milliseconds limit);
  // Takes back the messages still unanswered, as (body, id): no answer comes for them any more.
  // It ends the store's watch of deadlines for good, so it is the last call before the end: a
  // message published after it is never timed out.
  std::vector<std::pair<std::string, std::string>> TakeUnanswered();

 private:
  friend Result<std::unique_ptr<AsyncStore>> detail::OpenAsyncStore(__natsConnection*, AsyncStoreOptions);
  struct Impl;
  explicit AsyncStore(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace plindor::nats
