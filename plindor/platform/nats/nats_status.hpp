// What the connection and its stored publications share of the NATS C library: its statuses as
// errors and its messages owned. Included by this folder's sources only.
#pragma once

#include "plindor/platform/error.hpp"

#include <nats/nats.h>

#include <memory>

namespace plindor::nats::detail {

// The thread's last error text carries the server's reason where there is one; the library's
// source position in front of it means nothing to an operator.
inline Error StatusError(natsStatus s) {
  natsStatus last = NATS_OK;
  const char* detail = nats_GetLastError(&last);
  // A text left by an earlier failure of this thread would name the wrong cause.
  std::string text = last == s && detail && *detail ? detail : natsStatus_GetText(s);
  if (text.starts_with('(')) {
    if (auto end = text.find("): "); end != std::string::npos) text.erase(0, end + 3);
  }
  return Error(text, static_cast<int>(s));
}

struct MsgDeleter {
  void operator()(natsMsg* m) const { natsMsg_Destroy(m); }
};
using MsgPtr = std::unique_ptr<natsMsg, MsgDeleter>;

// The JetStream API's error codes start here; below are the library's own statuses.
inline constexpr int kFirstJetStreamCode = 10000;

}  // namespace plindor::nats::detail
