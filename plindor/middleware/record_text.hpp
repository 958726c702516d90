// The texts of a finished request that the operation log writes: the JSON of its operation record
// (cut to the columns of the records' table) and its access-log line, every secret masked. Built
// on the calling thread from buffers that thread keeps from one request to the next, so that
// they cost no allocation once grown. Thread-safe: nothing is shared between threads.
#pragma once

#include "plindor/platform/http/context.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace plindor::middleware {

// Of a streamed answer (an export's file) the record keeps this much of the start: the context
// keeps no more while it streams, and the record says how long the whole was.
inline constexpr std::size_t kStreamedKept = 64 * 1024;

struct RecordScratch;

// The record and the access line of one finished request, its query read once for both. Lives
// within one call on one thread: the buffers are that thread's.
class RequestTexts {
 public:
  explicit RequestTexts(const http::Context& c);
  ~RequestTexts();
  RequestTexts(const RequestTexts&) = delete;
  RequestTexts& operator=(const RequestTexts&) = delete;

  // The record's JSON text; `largest` is what the sink keeps of one (RecordSink::LargestRecord).
  std::string Record(std::string_view environment, std::int64_t admin_id, std::chrono::nanoseconds latency,
                     std::chrono::system_clock::time_point timestamp, std::size_t largest);
  void WriteAccessLine(std::chrono::nanoseconds latency);

 private:
  const http::Context& c_;
  std::string token_storage_;
  std::string_view token_;  // the login token, masked wherever it occurs
  RecordScratch& s_;
};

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
