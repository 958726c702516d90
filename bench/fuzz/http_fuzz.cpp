// Arbitrary bytes as what one client sends on a connection to a running engine: request lines,
// fields, Content-Length and chunked bodies with extensions and trailers, pipelined requests,
// with runs expanded (see fuzz::Expand) so that a small input can reach the size limits. The
// client reads the answers to the requests it sent, then closes its sending side and reads until
// the engine closes. Whatever the bytes, every answer begins with an HTTP status line, and the
// engine survives.
#include "engine_fixture.hpp"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::EnginePort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string request = fuzz::Expand(std::string_view(reinterpret_cast<const char*>(data), size));
  std::string answer = fuzz::Exchange(request);
  if (!answer.empty() && !answer.starts_with("HTTP/1.1 ") && !answer.starts_with("HTTP/1.0 ")) {
    std::fprintf(stderr, "fuzz: an answer that is no HTTP status line: %.80s\n", answer.c_str());
    std::abort();
  }
  return 0;
}
