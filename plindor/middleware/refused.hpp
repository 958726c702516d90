// The requests the engine refuses before any handler runs (http::EngineOptions::on_refusal):
// each gets an access-log line with its client address; on /api/ paths a 413 or 503 answers with
// the envelope, saying why and naming the limit; and one that carries an administrator's valid
// token gets its operation record, its body left out and marked so. It runs on the I/O threads
// and blocks on nothing; the publisher must be thread-safe.
#pragma once

#include "plindor/middleware/logger.hpp"
#include "plindor/platform/http/engine.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace plindor::middleware {

http::RefusalHandler RefusedRequests(RecordPublisher publish);

// What stands in a record for a body left out of it: "...[left out: <n> bytes in all]", or
// "...[left out]" when its length was not declared.
std::string LeftOutMark(std::optional<std::uint64_t> length);

// The envelope's message of a refusal: why, and the limit.
std::string RefusalMessage(http::RefusalKind kind, std::uint64_t limit);

}  // namespace plindor::middleware
