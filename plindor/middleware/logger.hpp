// The operation log: after the handler chain, every API request becomes an administrator
// operation record (secrets replaced by the placeholder), one access-log line, and a publication
// of the record on NATS that the request does not wait for. A fault in the chain skips all three.
// They are made on the request's own thread once its answer is out; ADMIN_MODE is read when the
// handler is made. The publisher must be thread-safe.
#pragma once

#include "plindor/platform/http/context.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace plindor::middleware {

// Whose request a record is of: a request with a logged-in administrator, or any other.
enum class RecordOwner { kAnonymous, kAdministrator };
// Takes the record's JSON text and returns at once; the record is sent elsewhere.
using RecordPublisher = std::function<void(std::string record, RecordOwner owner)>;

// Hands the records to the process's RecordSender (record_sender.hpp), which stores them in the
// stream of the operation-log client with the topic "admin_log".
RecordPublisher NatsRecordPublisher();

http::Handler Logger(RecordPublisher publish);

// The JSON text of the record of one finished request, with every secret replaced; the
// environment is ADMIN_MODE as it is at the call. `post_data`, when given, stands in place of
// the request's body (a mark that the body was left out). Of a streamed answer the record keeps
// the start, cut and marked as CutMark does.
std::string BuildAdminLog(const http::Context& c, std::int64_t admin_id, std::chrono::nanoseconds latency,
                          std::chrono::system_clock::time_point timestamp,
                          std::optional<std::string_view> post_data = std::nullopt);
// Writes the access-log line of one finished request, the login token masked.
void WriteAccessLine(const http::Context& c, std::chrono::nanoseconds latency);
// The access-log fields of one finished request.
std::map<std::string, std::string> AccessFields(const http::Context& c, std::chrono::nanoseconds latency);

// A duration as "1.5ms", "250µs", "2m3.5s".
std::string FormatDuration(std::chrono::nanoseconds d);
// "content-type" -> "Content-Type"; a name with characters no header name holds stays as it is.
std::string CanonicalHeaderKey(std::string_view name);
void AppendCanonicalHeaderKey(std::string& out, std::string_view name);

}  // namespace plindor::middleware
