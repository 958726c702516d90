/*
 * Connects and subscribes in the constructor, then hands messages out one by one through Next; if
 * a step fails, the rest are skipped and ok() stays false.
 */
#include "tests/support/record_subscriber.hpp"

#include "tests/support/services.hpp"

#include <nats/nats.h>

namespace testsupport {

RecordSubscriber::RecordSubscriber(const std::string& subject) {
  // The flush waits for the server's answer, so messages published after the constructor returns
  // aren't missed.
  ok_ = natsConnection_ConnectTo(&nc_, std::string(kNatsUrl).c_str()) == NATS_OK &&
        natsConnection_SubscribeSync(&sub_, nc_, subject.c_str()) == NATS_OK && natsConnection_Flush(nc_) == NATS_OK;
}

RecordSubscriber::~RecordSubscriber() {
  natsSubscription_Destroy(sub_);
  natsConnection_Destroy(nc_);
}

std::optional<std::string> RecordSubscriber::Next(std::chrono::milliseconds timeout) {
  natsMsg* msg = nullptr;
  if (natsSubscription_NextMsg(&msg, sub_, timeout.count()) != NATS_OK) return std::nullopt;
  // Copied before msg, which owns the bytes, is destroyed.
  std::string data(natsMsg_GetData(msg), natsMsg_GetDataLength(msg));
  natsMsg_Destroy(msg);
  return data;
}

}  // namespace testsupport
