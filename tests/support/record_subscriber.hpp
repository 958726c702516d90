// A core NATS subscription to one subject, for reading the operation records a back end
// publishes. One per test; not shared between threads.
#pragma once

#include <chrono>
#include <optional>
#include <string>

struct __natsConnection;
struct __natsSubscription;

namespace testsupport {

class RecordSubscriber {
 public:
  explicit RecordSubscriber(const std::string& subject);
  ~RecordSubscriber();
  RecordSubscriber(const RecordSubscriber&) = delete;
  RecordSubscriber& operator=(const RecordSubscriber&) = delete;

  bool ok() const { return ok_; }
  // The next message as raw text, or nothing within the time.
  std::optional<std::string> Next(std::chrono::milliseconds timeout = std::chrono::seconds(5));

 private:
  __natsConnection* nc_ = nullptr;
  __natsSubscription* sub_ = nullptr;
  bool ok_ = false;
};

}  // namespace testsupport
