// The engine's refusal hook (http::EngineOptions::on_refusal), for the requests refused before
// any handler runs: each gets an access-log line with its client address, rate-bounded per
// address as anonymous requests' lines are; on /api/ paths a 413 or 503 answers with the envelope,
// saying why and naming the limit; and one that carries a valid token gets its operation record,
// its body left out and marked so. A valid token here is one whose signature and expiry pass:
// its session is not looked up (that needs the database), so the record keeps the token's
// admin_id but is anonymous, neither acknowledged nor in the administrators' room. It runs on the
// I/O threads and blocks on nothing; the sink must be thread-safe.
#pragma once

#include "plindor/middleware/logger.hpp"
#include "plindor/platform/http/engine.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace plindor::middleware {

http::RefusalHandler RefusalHook(std::shared_ptr<RecordSink> sink);
http::RefusalHandler RefusalHook(RecordPublisher publish);

// What stands in a record for a body left out of it: "...[left out: <n> bytes in all]", or
// "...[left out]" when its length was not declared.
std::string LeftOutMark(std::optional<std::uint64_t> length);

// The envelope's message of a refusal: why, and the limit.
std::string RefusalMessage(http::RefusalKind kind, std::uint64_t limit);

}  // namespace plindor::middleware
