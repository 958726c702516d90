// The shared object-store clients: the main bucket (battle payloads) and the chat-log bucket.
// Either may be absent when its bucket is not configured; each is created at most once, under
// a lock, and never replaced. Safe to call from any thread.
#pragma once

#include "plindor/config/server_numbers.hpp"
#include "plindor/platform/cos/client.hpp"

#include <cstdint>
#include <memory>

namespace plindor::config {

using CosPtr = std::shared_ptr<cos::Client>;

// Connecting and an answer's headers take at most COS_CALL_TIMEOUT, or this many seconds.
inline constexpr std::int64_t kCosCallSeconds = 5;

// The client of the bucket named by bucket_key (signed with COS_SECRETID and COS_SECRETKEY).
// The error is the warning to log: the bucket is unset or its address unusable.
Result<CosPtr> NewObjectStore(const EnvLookup& env, const char* bucket_key);

// The main-bucket client: created from COS_BUCKETURL when absent (the warning logged again on
// every call while it is unset). nullptr when there is none.
CosPtr InitCOSClient();
// The same for the chat-log bucket COS_CHATLOG_BUCKETURL; its readers call this on first use.
CosPtr InitChatLogCOSClient();

// The clients as they are now, without trying to create them.
CosPtr COSClient();
CosPtr ChatLogCOSClient();

}  // namespace plindor::config
