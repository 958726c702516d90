// Sends the operation records to their stream from one background thread, in order, each stored
// with the stream's acknowledgement under an id of its own; the records waiting are sent
// together, up to a window of them, before their acknowledgements are waited for. While NATS is away the records wait
// in a bounded queue and the oldest is sent again until the stream takes it; the request that
// made a record never waits. A record with no room left, one the server refuses and one still
// waiting when the sender closes are logged at error level with their method, path,
// administrator and time. Thread-safe.
#pragma once

#include "plindor/middleware/logger.hpp"
#include "plindor/platform/batch_queue.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace plindor::nats {
class NatsClient;
}

namespace plindor::middleware {

struct RecordSenderOptions {
  std::string topic = "admin_log";
  // Records taken and not yet stored, at most; a large letter's record counts its bytes.
  std::size_t max_records = 10'000;
  std::size_t max_bytes = 64u << 20;
  std::chrono::milliseconds ack_timeout{2'000};
  // Between two attempts while NATS is away: doubling from the first to the longest.
  std::chrono::milliseconds first_retry{100};
  std::chrono::milliseconds longest_retry{2'000};
};

// What ends a text cut to make its record fit: "...[cut: <n> bytes in all]".
std::string CutMark(std::size_t original_size);

// Makes the record's JSON text at most `limit` bytes by cutting "post_data" (or, when that is not
// what makes it large, "data", or both); a cut text keeps its start, whole characters only, and
// ends with CutMark. Every other member stays as it was. False, the text unchanged, when even
// both texts cut away do not make it fit.
bool FitRecord(std::string& record, std::size_t limit);

// The error line that is all that remains of a record the stream will not get: the reason, then
// the record's method, path, administrator and time.
void LogLost(std::string_view record, std::string_view reason);

class RecordSender {
 public:
  // `client` outlives the sender.
  explicit RecordSender(nats::NatsClient& client, RecordSenderOptions options = {});
  // Gives up at once on what is still waiting (each logged as lost).
  ~RecordSender();
  RecordSender(const RecordSender&) = delete;
  RecordSender& operator=(const RecordSender&) = delete;

  // Queues the record, cut to the server's largest message when it is over; returns at once.
  void Send(std::string record);
  RecordPublisher Publisher();

  // Waits at most `limit` for every record sent before the call to be stored (or refused).
  bool Flush(std::chrono::milliseconds limit);
  // The shutdown: Flush for at most `limit`, then the records still waiting are logged as lost
  // and every later one is too. True when none was lost that way.
  bool Close(std::chrono::milliseconds limit);

 private:
  struct Item {
    std::string record;
    std::size_t reserved = 0;  // bytes counted against max_bytes
    std::string id;            // given at the first attempt, kept for every later one
  };
  bool Reserve(std::size_t bytes);
  void Release(std::size_t bytes);
  bool Fit(std::string& record) const;
  // Stores the items, sending again those NATS did not take until it does or the sender closes.
  void Deliver(std::span<Item> items);
  // Sleeps `wait` unless the sender closes first; false then.
  bool Pause(std::chrono::milliseconds wait);
  void StopWaiting();

  nats::NatsClient& client_;
  const RecordSenderOptions options_;
  const std::string id_prefix_;
  std::atomic<std::size_t> records_{0}, bytes_{0};
  std::atomic<bool> closing_{false};
  std::mutex pause_mu_;
  std::condition_variable pause_cv_;
  // The consumer's own: the next id, and since when the stream has not been reached.
  std::uint64_t sequence_ = 0;
  std::optional<std::chrono::steady_clock::time_point> away_since_;
  // Last: it goes first, its thread consuming what is left while the rest is still there.
  BatchQueue<Item> queue_;
};

// The process's sender, on the operation-log client config::Nats(); made by the first call.
RecordSender& OperationRecords();
// The shutdown of the process's sender, when one was made (see RecordSender::Close).
bool CloseOperationRecords(std::chrono::milliseconds limit);

}  // namespace plindor::middleware
